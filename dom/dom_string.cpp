// SPDX-License-Identifier: MIT
#include <norvex/dom/dom_string.h>

#include <cstdlib>
#include <new>

namespace norvex::detail {
namespace {

// A heap string is a block of [capacity][bytes]; the string points at the bytes.
constexpr std::size_t kHeader = sizeof(std::size_t);

// Stores a string in one of three forms: inline in the object, as a borrowed pointer, or in an
// owned heap block with its capacity in front of the bytes. Assign picks inline or heap by size,
// while Insert and Append grow the text through Reserve. Pointers handed around are to the bytes,
// so the header is reached by stepping back kHeader.
char* AllocateBlock(std::size_t capacity) {
  if (capacity > (std::size_t{1} << 62) - kHeader) throw std::bad_alloc();
  auto* block = static_cast<char*>(std::malloc(kHeader + capacity));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, &capacity, kHeader);
  return block + kHeader;
}

void FreeBlock(const char* bytes) noexcept { std::free(const_cast<char*>(bytes) - kHeader); }

}  // namespace

// Valid only for a heap string, since borrowed bytes have no capacity in front of them.
std::size_t TDOMString::HeapCapacity() const noexcept {
  std::size_t capacity;
  std::memcpy(&capacity, Pointer() - kHeader, kHeader);
  return capacity;
}

void TDOMString::FreeHeap() noexcept { FreeBlock(Pointer()); }

void TDOMString::Assign(std::string_view text) {
  if (text.size() <= kInlineMax) {
    // TEXT may lie in this string's own bytes or in the block that Release frees, so it goes
    // through a local copy first.
    unsigned char copy[kInlineMax];
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    Release();
    if (!text.empty()) std::memcpy(bytes_, copy, text.size());
    SetInline(text.size());
    return;
  }
  if (IsHeap() && HeapCapacity() >= text.size()) {
    char* p = const_cast<char*>(Pointer());
    // TEXT may be part of this same block, so the ranges can overlap.
    std::memmove(p, text.data(), text.size());
    SetExternal(p, text.size(), true);
    return;
  }
  // Allocating and copying before the release leaves the string unchanged when memory runs out,
  // and keeps TEXT readable if it points into the old block.
  char* p = AllocateBlock(text.size());
  std::memcpy(p, text.data(), text.size());
  Release();
  SetExternal(p, text.size(), true);
}

// Makes the string own a block of at least CAPACITY bytes, keeping its text and size; inline and
// borrowed text is copied into it. Growth is by half with a floor of 32: size 40 asked for 41 gets
// 60, size 10 asked for 20 gets 32.
char* TDOMString::Reserve(std::size_t capacity) {
  if (IsHeap() && HeapCapacity() >= capacity) return const_cast<char*>(Pointer());
  const std::string_view old = View();
  std::size_t grown = old.size() + old.size() / 2;
  if (grown < capacity) grown = capacity;
  if (grown < 32) grown = 32;
  char* p = AllocateBlock(grown);
  if (!old.empty()) std::memcpy(p, old.data(), old.size());
  const std::size_t size = old.size();
  Release();
  SetExternal(p, size, true);
  return p;
}

void TDOMString::Append(std::string_view text) { Insert(Size(), text); }

void TDOMString::Insert(std::size_t offset, std::string_view text) {
  if (text.empty()) return;
  const std::size_t size = Size();
  const std::size_t newSize = size + text.size();
  if (newSize <= kInlineMax) {
    unsigned char tmp[kInlineMax];
    const std::string_view old = View();
    std::memcpy(tmp, old.data(), offset);
    std::memcpy(tmp + offset, text.data(), text.size());
    std::memcpy(tmp + offset + text.size(), old.data() + offset, size - offset);
    Release();
    std::memcpy(bytes_, tmp, newSize);
    SetInline(newSize);
    return;
  }
  // TEXT may point into this string; keep a copy when the storage is about to move.
  const std::string_view old = View();
  const bool aliases = text.data() >= old.data() && text.data() < old.data() + old.size();
  if (aliases) {
    char* copy = AllocateBlock(text.size());
    std::memcpy(copy, text.data(), text.size());
    try {
      // The copy lies outside this string, so the inner call finds no alias and the recursion
      // stops there.
      Insert(offset, std::string_view(copy, text.size()));
    } catch (...) {
      FreeBlock(copy);
      throw;
    }
    FreeBlock(copy);
    return;
  }
  char* p = Reserve(newSize);
  // The tail moves before the gap is filled: 10 bytes inserted at 5 into 20 shift bytes 5 to 19 up
  // to 15 to 29, then TEXT takes 5 to 14.
  std::memmove(p + offset + text.size(), p + offset, size - offset);
  std::memcpy(p + offset, text.data(), text.size());
  SetExternal(p, newSize, true);
}

}  // namespace norvex::detail
