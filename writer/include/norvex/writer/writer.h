// SPDX-License-Identifier: MIT
#pragma once
// The XML writer: a document tree back out as markup, with an XML declaration, two-space
// indentation for element-only content, text content kept on one line, and line-feed line
// ends. Each write has its own state: threads may write documents of their own at the same
// time.

#include <string_view>

#include <norvex/dom/document.h>
#include <norvex/platform/export.h>
#include <norvex/platform/text_sink.h>

namespace norvex {

// Creates or replaces the file FILENAME and writes DOCUMENT into it. Raises EFCreateError
// "Cannot create file FILENAME" when the file cannot be created and EWriteError "Cannot write
// file FILENAME" when a write or the final close fails.
NORVEX_API void WriteXMLToFile(TXMLDocument* document, std::string_view fileName);

// Writes the same bytes as WriteXMLToFile into OUT (in chunks, or into OUT's own buffer when it
// buffers itself: a TBufferedSink); whatever OUT raises propagates.
NORVEX_API void WriteXML(TXMLDocument* document, TTextSink& out);

// WriteXML with the lines that a write puts on standard output for the node kinds it does not
// write ("WritePI", "WriteEntity" and the like, each ended with CR LF) written into STUBLINES
// instead, in the same order.
NORVEX_API void WriteXML(TXMLDocument* document, TTextSink& out, TTextSink& stubLines);

}  // namespace norvex
