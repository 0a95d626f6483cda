// SPDX-License-Identifier: MIT
// Reads arbitrary bytes as a document (or, when the first byte is odd, as a DTD), checks the
// tree, dumps it and writes it back into memory: neither may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <norvex/app/dump.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "fuzz/tree_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool dtd = (data[0] & 1) != 0;
  std::unique_ptr<char[]> copy(new char[size - 1]);
  if (size > 1) std::memcpy(copy.get(), data + 1, size - 1);
  const std::string_view text(copy.get(), size - 1);
  norvex::TXMLDocument* document = nullptr;
  try {
    if (dtd) {
      norvex::ReadDTDText(document, text, "fuzz.dtd");
    } else {
      norvex::ReadXMLText(document, text, "fuzz.xml");
    }
  } catch (const norvex::Exception&) {
    return 0;
  }
  norvex::fuzz::CheckTree(document);
  norvex::TStringSink dump;
  norvex::DumpNode(document, "| ", dump);
  norvex::fuzz::Require(dump.Text.rfind("| Document\r\n", 0) == 0,
                        "dump does not start with the document");
  norvex::TStringSink written;
  norvex::WriteXML(document, written);
  norvex::fuzz::Require(written.Text.rfind("<?xml version=\"", 0) == 0,
                        "no XML declaration written");
  delete document;
  return 0;
}
