// SPDX-License-Identifier: MIT
#pragma once
// EXMLReadError: the exception of every syntax error the reader finds. Its message is
// "In <file name> (line <n> pos <n>): <description>".

#include <norvex/platform/exception.h>

namespace norvex {

NORVEX_DECLARE_EXCEPTION(EXMLReadError, Exception);

}  // namespace norvex
