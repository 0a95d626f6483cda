#include "reader/reader.h"

#include <cstring>
#include <memory>
#include <utility>

#include "dom/node_access.h"
#include "reader/xml_reader.h"

namespace norvex {

namespace {

using TParse = void (TXMLReader::*)(const char*, std::string_view);

// The input as one block of bytes followed by the NUL end marker.
struct TInputText {
  detail::TNodeStore::TTextBlock block;
  std::size_t size = 0;
};

TInputText CopyText(std::string_view text) {
  TInputText input;
  input.block = detail::TNodeStore::AllocateTextBlock(text.size() + 1);
  if (!text.empty()) std::memcpy(input.block.get(), text.data(), text.size());
  input.block[text.size()] = '\0';
  input.size = text.size();
  return input;
}

// Reads STREAM to its real end. The size it reports is only the first guess at the block's
// size: a pipe reports 0, and a file can change between the size and the read.
TInputText ReadToEnd(TFileStream& stream) {
  const std::int64_t reported = stream.Size();
  std::size_t capacity = (reported > 0 ? static_cast<std::size_t>(reported) : 0) + 1;
  TInputText input;
  input.block = detail::TNodeStore::AllocateTextBlock(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used + 1 == capacity) {
      // Full: probe for more before growing, so that an exact guess costs no copy.
      char probe[4096];
      const std::size_t n = stream.Read(probe, sizeof probe);
      if (n == 0) break;
      std::size_t grown = capacity * 2;
      if (grown < used + n + 1) grown = used + n + 1;
      auto bigger = detail::TNodeStore::AllocateTextBlock(grown);
      std::memcpy(bigger.get(), input.block.get(), used);
      std::memcpy(bigger.get() + used, probe, n);
      input.block = std::move(bigger);
      capacity = grown;
      used += n;
      continue;
    }
    const std::size_t n = stream.Read(input.block.get() + used, capacity - 1 - used);
    if (n == 0) break;
    used += n;
  }
  input.block[used] = '\0';
  input.size = used;
  return input;
}

// Runs one reader over INPUT. On success the document takes the text block into its store
// (its nodes' strings point into it) and is handed to DOCUMENT; on error the partial document
// is destroyed before the exception goes on.
void Parse(TXMLDocument*& document, TInputText input, TParse parse, std::string_view fileName) {
  TXMLReader reader;
  std::unique_ptr<TXMLDocument> built;
  try {
    (reader.*parse)(input.block.get(), fileName);
  } catch (...) {
    built.reset(reader.Document);
    throw;
  }
  built.reset(reader.Document);
  detail::NodeAccess::Store(*built).Retain(std::move(input.block));
  document = built.release();
}

}  // namespace

void ReadXMLStream(TXMLDocument*& document, TFileStream& stream, std::string_view fileName) {
  document = nullptr;
  Parse(document, ReadToEnd(stream), &TXMLReader::ParseDocument, fileName);
}

void ReadDTDStream(TXMLDocument*& document, TFileStream& stream, std::string_view fileName) {
  document = nullptr;
  Parse(document, ReadToEnd(stream), &TXMLReader::ParseStandaloneDTD, fileName);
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
  Parse(document, CopyText(text), &TXMLReader::ParseDocument, fileName);
}

void ReadDTDText(TXMLDocument*& document, std::string_view text, std::string_view fileName) {
  document = nullptr;
  Parse(document, CopyText(text), &TXMLReader::ParseStandaloneDTD, fileName);
}

}  // namespace norvex
