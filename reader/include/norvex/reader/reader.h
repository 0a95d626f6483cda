// SPDX-License-Identifier: MIT
#pragma once
// The reader's entry points: an XML document or a stand-alone DTD, from a file, an open
// stream or bytes in memory, read into a new document that the caller owns.
//
// Each sets DOCUMENT to empty first and to the new TXMLReaderDocument only when the read has
// succeeded; on any error it stays empty, everything built so far is released and the
// exception propagates. Input is taken as bytes up to the first NUL byte. An empty input is
// read like any other: as a document it fails with "Expected element", as a DTD it gives a
// document without children.

#include <cstdint>
#include <optional>
#include <string_view>

#include <norvex/dom/document.h>
#include <norvex/platform/export.h>
#include <norvex/platform/file_stream.h>
#include <norvex/reader/reader_document.h>
#include <norvex/reader/reader_document_type.h>
#include <norvex/reader/xml_read_error.h>

namespace norvex {

// Reads the file FILENAME as an XML document. Raises EFOpenError "Cannot open file
// <FILENAME>" when it cannot be opened (missing, a directory, no permission), EReadError when
// reading fails, EXMLReadError for a syntax error.
NORVEX_API void ReadXMLFile(TXMLDocument*& document, std::string_view fileName);

// Reads STREAM from its position to its end as an XML document, whatever size the stream
// reported beforehand; FILENAME names the input in messages. The stream is not closed.
// Raises EReadError or EXMLReadError.
NORVEX_API void ReadXMLStream(TXMLDocument*& document, TFileStream& stream,
                              std::string_view fileName);

// Reads the file FILENAME as a stand-alone DTD; raises as ReadXMLFile.
NORVEX_API void ReadDTDFile(TXMLDocument*& document, std::string_view fileName);

// Reads STREAM to its end as a stand-alone DTD; raises as ReadXMLStream.
NORVEX_API void ReadDTDStream(TXMLDocument*& document, TFileStream& stream,
                              std::string_view fileName);

// Reads TEXT as an XML document; TEXT is copied first. Raises EXMLReadError.
NORVEX_API void ReadXMLText(TXMLDocument*& document, std::string_view text,
                            std::string_view fileName);

// Reads TEXT as a stand-alone DTD; TEXT is copied first. Raises EXMLReadError.
NORVEX_API void ReadDTDText(TXMLDocument*& document, std::string_view text,
                            std::string_view fileName);

// Where a node was read: the line (counted by line feeds, from 1) and the position within
// the line (in bytes, from 1), as in the reader's error messages.
struct TSourcePosition {
  std::uint64_t Line;
  std::uint64_t Pos;
};

// The position of NODE's first byte in the input it was read from: an element's "<", an
// attribute's name, a text's first byte (of its first piece, for a text joined from several),
// a CDATA section's "<![CDATA[", a comment's "<!--", an entity reference's "&", the document
// type's "<!DOCTYPE". Nothing for the document itself, for a node made by a creation
// operation, a copy made by CloneNode and the text made by SetNodeValue. Changes to the tree
// leave it as it was: it refers to the input, which the document keeps. The first call for a
// document makes an index of its lines; then each call takes time logarithmic in the number
// of lines. Threads may ask at the same time. Raises std::bad_alloc when the index cannot be
// made.
NORVEX_API std::optional<TSourcePosition> SourcePosition(const TDOMNode& node);

}  // namespace norvex
