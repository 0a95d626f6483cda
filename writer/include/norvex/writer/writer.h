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

// The same write with the markup of each element child of DOCUMENT made on up to THREADS
// threads besides the calling one, in runs of its subtree handed to OUT in order (a small
// subtree is written on the calling thread alone). OUT gets the same bytes and STUBLINES the
// same lines, each after the same bytes before it, but OUT may be handed them in other pieces
// than by the write on one thread. DOCUMENT must not change until the write ends; with
// THREADS 0 it is the write above.
NORVEX_API void WriteXML(TXMLDocument* document, TTextSink& out, TTextSink& stubLines,
                         unsigned threads);

}  // namespace norvex
