// SPDX-License-Identifier: MIT
#include <norvex/reader/reader.h>

#include <cstring>
#include <memory>
#include <utility>

#include <norvex/reader/xml_reader.h>
#include "dom/tree_builder.h"
#include "platform/scan.h"

namespace norvex {

namespace detail {
// The entry points' access to the reader: they know where the text's first NUL byte is.
struct ReaderEntry {
  // The text is the entry point's own copy: the reader may fold references where they stand.
  static void ParseDocument(TXMLReader& reader, const char* text, const char* end,
                            std::string_view fileName) {
    reader.ParseDocument(text, end, fileName, true);
  }
  static void ParseStandaloneDTD(TXMLReader& reader, const char* text, const char* end,
                                 std::string_view fileName) {
    reader.ParseStandaloneDTD(text, end, fileName, true);
  }
};
}  // namespace detail

namespace {

using TParse = void (*)(TXMLReader&, const char*, const char*, std::string_view);

// The input as one block of bytes followed by the NUL end marker; the text ends at its first
// NUL byte, which is at END (the marker itself when the input holds none).
struct TInputText {
  detail::TInputBlock block;
  std::size_t size = 0;
  std::size_t end = 0;
};

TInputText CopyText(std::string_view text) {
  TInputText input;
  input.block = detail::TInputBlock(text.size() + 1);
  input.end = scan::CopyFindingNul(input.block.get(), text.data(), text.size());
  input.block[text.size()] = '\0';
  input.size = text.size();
  return input;
}

// Reads STREAM to its real end. The size it reports is only the first guess at the block's
// size: a pipe reports 0, and a file can change between the size and the read. Each piece is
// searched for a NUL byte while it is fresh in the cache.
TInputText ReadToEnd(TFileStream& stream) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::int64_t reported = stream.Size();
  std::size_t capacity = (reported > 0 ? static_cast<std::size_t>(reported) : 0) + 1;
  TInputText input;
  input.block = detail::TInputBlock(capacity);
  std::size_t used = 0;
  constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  input.end = kNotFound;
  auto search = [&](std::size_t from, std::size_t n) {
    if (input.end != kNotFound) return;
    if (const void* nul = std::memchr(input.block.get() + from, '\0', n)) {
      input.end = static_cast<std::size_t>(static_cast<const char*>(nul) - input.block.get());
    }
  };
  for (;;) {
    if (used + 1 == capacity) {
      // Full: probe for more before growing, so that an exact guess costs no copy.
      char probe[4096];
      const std::size_t n = stream.Read(probe, sizeof probe);
      if (n == 0) break;
      std::size_t grown = capacity * 2;
      if (grown < used + n + 1) grown = used + n + 1;
      detail::TInputBlock bigger(grown);
      std::memcpy(bigger.get(), input.block.get(), used);
      std::memcpy(bigger.get() + used, probe, n);
      input.block = std::move(bigger);
      capacity = grown;
      search(used, n);
      used += n;
      continue;
    }
    std::size_t want = capacity - 1 - used;
    if (want > kPiece) want = kPiece;
    const std::size_t n = stream.Read(input.block.get() + used, want);
    if (n == 0) break;
    search(used, n);
    used += n;
  }
  input.block[used] = '\0';
  input.size = used;
  if (input.end == kNotFound) input.end = used;
  return input;
}

// Runs one reader over INPUT. On success the document takes the text block into its store
// (its nodes' strings point into it) and is handed to DOCUMENT; on error the partial document
// is destroyed before the exception goes on.
void Parse(TXMLDocument*& document, TInputText input, TParse parse, std::string_view fileName) {
  TXMLReader reader;
  std::unique_ptr<TXMLDocument> built;
  try {
    parse(reader, input.block.get(), input.block.get() + input.end, fileName);
  } catch (...) {
    built.reset(reader.Document);
    throw;
  }
  built.reset(reader.Document);
  detail::TTreeBuilder::Retain(*built, std::move(input.block));
  document = built.release();
}

constexpr TParse kDocument = &detail::ReaderEntry::ParseDocument;
constexpr TParse kDTD = &detail::ReaderEntry::ParseStandaloneDTD;

}  // namespace

void ReadXMLStream(TXMLDocument*& document, TFileStream& stream, std::string_view fileName) {
  document = nullptr;
  Parse(document, ReadToEnd(stream), kDocument, fileName);
}

void ReadDTDStream(TXMLDocument*& document, TFileStream& stream, std::string_view fileName) {
  document = nullptr;
  Parse(document, ReadToEnd(stream), kDTD, fileName);
}

void ReadXMLFile(TXMLDocument*& document, std::string_view fileName) {
  document = nullptr;
  TFileStream stream(fileName, TFileStream::Mode::OpenRead);
  ReadXMLStream(document, stream, fileName);
}

void ReadDTDFile(TXMLDocument*& document, std::string_view fileName) {
  document = nullptr;
  TFileStream stream(fileName, TFileStream::Mode::OpenRead);
  ReadDTDStream(document, stream, fileName);
}

void ReadXMLText(TXMLDocument*& document, std::string_view text, std::string_view fileName) {
  document = nullptr;
  Parse(document, CopyText(text), kDocument, fileName);
}

void ReadDTDText(TXMLDocument*& document, std::string_view text, std::string_view fileName) {
  document = nullptr;
  Parse(document, CopyText(text), kDTD, fileName);
}

}  // namespace norvex
