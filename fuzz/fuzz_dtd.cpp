// Reads arbitrary bytes as a stand-alone DTD; a tree that comes back must be sound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/tree_check.h"
#include "reader/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that the sanitizer sees any read past the end.
  std::unique_ptr<char[]> copy(new char[size]);
  if (size) std::memcpy(copy.get(), data, size);
  norvex::TXMLDocument* document = nullptr;
  try {
    norvex::ReadDTDText(document, std::string_view(copy.get(), size), "fuzz.dtd");
  } catch (const norvex::Exception&) {
    norvex::fuzz::Require(document == nullptr, "document handed out after an error");
    return 0;
  }
  norvex::fuzz::Require(document != nullptr, "no document and no error");
  norvex::fuzz::CheckTree(document);
  delete document;
  return 0;
}
