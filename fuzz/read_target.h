// SPDX-License-Identifier: MIT
#pragma once
// The body of the fuzz targets that read arbitrary bytes: an exact-size copy of the input (so
// the sanitizer sees any read past its end), one read, and the checks of its outcome.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <norvex/reader/reader.h>
#include "fuzz/tree_check.h"

namespace norvex::fuzz {

using TReadText = void (*)(TXMLDocument*& document, std::string_view text, std::string_view name);

// Reads DATA with READ; a failure must leave no document, a success a sound tree.
inline int ReadAndCheck(const std::uint8_t* data, std::size_t size, TReadText read,
                        std::string_view name) {
  std::unique_ptr<char[]> copy(new char[size]);
  if (size) std::memcpy(copy.get(), data, size);
  TXMLDocument* document = nullptr;
  try {
    read(document, std::string_view(copy.get(), size), name);
  } catch (const Exception&) {
    Require(document == nullptr, "document handed out after an error");
    return 0;
  }
  Require(document != nullptr, "no document and no error");
  CheckTree(document);
  const std::string_view text(copy.get(), size);
  CheckPositions(document, text.substr(0, text.find('\0')));
  delete document;
  return 0;
}

}  // namespace norvex::fuzz
