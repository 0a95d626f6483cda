// SPDX-License-Identifier: MIT
#pragma once
// The sixteen bytes of a TDOMString as one block of the byte scanner, for the padded inline
// strings that are compared sixteen bytes at a time (attribute names, end tags), and
// AssignBorrowedPadded, which makes them.

#include <cstdint>
#include <cstring>
#include <string_view>

#include <norvex/dom/dom_string.h>
#include "platform/scan.h"

namespace norvex::detail {

struct TDOMStringBlocks {
  // The sixteen bytes that AssignBorrowedPadded makes of TEXT (at most kInlineMax bytes, with
  // sixteen bytes readable from its start), as one block.
  static scan::TBlock16 PaddedInline(std::string_view text) noexcept {
    static_assert(TDOMString::kInlineTag == 0x80, "LoadSized16 tags the length with 0x80");
    return scan::LoadSized16(text.data(), text.size());
  }
  static scan::TBlock16 Load(const TDOMString& string) noexcept {
    return scan::Load16(string.bytes_);
  }
  // Makes STRING hold BLOCK (from PaddedInline or Load); it must own no heap block.
  static void Store(TDOMString& string, scan::TBlock16 block) noexcept {
    scan::Store16(string.bytes_, block);
  }
  // TDOMString::AssignSpan for a string that owns no heap block (the value of a compact
  // attribute): there is nothing to release, so the string's bytes are only written. Reading
  // them first would wait for the bytes just stored into a new entry.
  static void AssignSpanOwningNothing(TDOMString& string, std::string_view text) noexcept {
    string.SetExternal(text.data(), text.size(), false);
  }
  // TDOMString::AssignBorrowed for a string that owns no heap block.
  static void AssignBorrowedOwningNothing(TDOMString& string, std::string_view text) noexcept {
    if (text.size() <= TDOMString::kInlineMax) {
      if (!text.empty()) std::memcpy(string.bytes_, text.data(), text.size());
      string.SetInline(text.size());
    } else {
      string.SetExternal(text.data(), text.size(), false);
    }
  }
  // TDOMString::AssignBorrowed, and a string kept inline has zero bytes after its end, so that
  // two such strings are equal exactly when their sixteen bytes are. READABLE is the end of the
  // memory that may be read from TEXT on: with sixteen bytes at hand the copy is one load.
  static void AssignBorrowedPadded(TDOMString& string, std::string_view text,
                                   const char* readable) noexcept {
    string.Release();
    AssignBorrowedPaddedOwningNothing(string, text, readable);
  }
  // AssignBorrowedPadded for a string that owns no heap block (the value of a node that was
  // never given one): nothing is released, so the string's bytes are only written.
  static void AssignBorrowedPaddedOwningNothing(TDOMString& string, std::string_view text,
                                                const char* readable) noexcept {
    const std::size_t size = text.size();
    if (size > TDOMString::kInlineMax) {
      string.SetExternal(text.data(), size, false);
      return;
    }
    // Compared as addresses, which lets the compiler fold the bound into one comparison.
    if (reinterpret_cast<std::uintptr_t>(text.data()) + 16 <=
        reinterpret_cast<std::uintptr_t>(readable)) {
      Store(string, PaddedInline(text));
      return;
    }
    std::memset(string.bytes_, 0, sizeof string.bytes_);
    if (size) std::memcpy(string.bytes_, text.data(), size);
    string.SetInline(size);
  }
};

}  // namespace norvex::detail
