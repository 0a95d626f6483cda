// SPDX-License-Identifier: MIT
#pragma once
// NORVEX_API marks the classes and functions of norvex's public interface. The libraries are
// compiled with hidden visibility, so a shared library exports these and nothing else; a
// class marked so exports its members, its type information and its virtual table.

#if defined(__GNUC__) || defined(__clang__)
#define NORVEX_API __attribute__((visibility("default")))
#else
#define NORVEX_API
#endif
