// SPDX-License-Identifier: MIT
#pragma once
// Every public header of norvex: the document object model, the reader, the writer, the
// structure dump, the tuned node memory and the platform pieces they use (exceptions, file streams,
// text sinks, console output), and the version.

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/platform/console.h>
#include <norvex/platform/exception.h>
#include <norvex/platform/file_stream.h>
#include <norvex/platform/text_sink.h>
#include <norvex/platform/version.h>
#include <norvex/reader/reader.h>
#include <norvex/reader/xml_read_error.h>
#include <norvex/tuned/tuned_memory.h>
#include <norvex/writer/writer.h>
