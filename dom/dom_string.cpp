// SPDX-License-Identifier: MIT
#include <norvex/dom/dom_string.h>

#include <cstdlib>
#include <new>
#include <string>

#include <norvex/dom/node_store.h>
#include "dom/store_poison.h"

namespace norvex::detail {
namespace {

// An owned string's block: [store][capacity][bytes]; the string points at the bytes. The
// store is null for a block from the heap.
struct TBlockHeader {
  TNodeStore* store;
  // Bytes usable for text, without the header; may be more than the string's length.
  std::size_t capacity;
};
constexpr std::size_t kHeader = sizeof(TBlockHeader);

// Valid only for bytes from AllocateBlock; inline or borrowed bytes have no header in front of
// them.
TBlockHeader* HeaderOf(const char* bytes) noexcept {
  return reinterpret_cast<TBlockHeader*>(const_cast<char*>(bytes) - kHeader);
}

char* AllocateBlock(std::size_t capacity, TNodeStore* store) {
  // Keeps the sum of header and capacity from wrapping round to a small block.
  if (capacity > (std::size_t{1} << 61) - kHeader) throw std::bad_alloc();
  void* block;
  if (store) {
    block = store->AllocateBlock(kHeader + capacity);
  } else {
    block = std::malloc(kHeader + capacity);
    if (!block) throw std::bad_alloc();
  }
  auto* header = static_cast<TBlockHeader*>(block);
  header->store = store;
  header->capacity = capacity;
  return reinterpret_cast<char*>(header + 1);
}

void FreeBlock(const char* bytes) noexcept {
  TBlockHeader* header = HeaderOf(bytes);
  if (TNodeStore* store = header->store) {
    // The size must be the one asked for in AllocateBlock: with a 16-byte header and capacity 40,
    // that is 56.
    store->FreeBlock(header, kHeader + header->capacity);
  } else {
    std::free(header);
  }
}

}  // namespace

// Call only on an owned string, as the header is read unchecked.
std::size_t TDOMString::OwnedCapacity() const noexcept { return HeaderOf(Pointer())->capacity; }

void TDOMString::FreeOwned() noexcept { FreeBlock(Pointer()); }

void TDOMString::Assign(std::string_view text, TNodeStore* store) {
  if (text.size() <= kInlineMax) {
    // TEXT may point into this very string, so it is copied out before Release and the write to
    // bytes_.
    unsigned char copy[kInlineMax];
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    Release();
    if (!text.empty()) std::memcpy(bytes_, copy, text.size());
    SetInline(text.size());
    return;
  }
  if (IsOwned() && OwnedCapacity() >= text.size()) {
    char* p = const_cast<char*>(Pointer());
    // memmove, because TEXT may be a part of the block being reused.
    std::memmove(p, text.data(), text.size());
    SetExternal(p, text.size(), true);
    return;
  }
  // The new block is filled before the old one goes: TEXT may lie in the old one, and a failed
  // allocation leaves the string unchanged.
  char* p = AllocateBlock(text.size(), store);
  std::memcpy(p, text.data(), text.size());
  Release();
  SetExternal(p, text.size(), true);
}

// Makes the string own a block of at least CAPACITY bytes, keeping its text and size; the caller
// writes the new bytes and then sets the new size.
char* TDOMString::Reserve(std::size_t capacity, TNodeStore* store) {
  if (IsOwned() && OwnedCapacity() >= capacity) return const_cast<char*>(Pointer());
  const std::string_view old = View();
  // Grows by half so that repeated appends seldom allocate: size 40 with 45 wanted gives 60, while
  // size 100 with 200 wanted gives 200.
  std::size_t grown = old.size() + old.size() / 2;
  if (grown < capacity) grown = capacity;
  if (grown < 32) grown = 32;
  char* p = AllocateBlock(grown, store);
  if (!old.empty()) std::memcpy(p, old.data(), old.size());
  const std::size_t size = old.size();
  Release();
  SetExternal(p, size, true);
  return p;
}

void TDOMString::Append(std::string_view text, TNodeStore* store) { Insert(Size(), text, store); }

// OFFSET must not exceed the size; it is not checked here, but InsertData checks it before
// calling.
void TDOMString::Insert(std::size_t offset, std::string_view text, TNodeStore* store) {
  if (text.empty()) return;
  const std::size_t size = Size();
  const std::size_t newSize = size + text.size();
  if (newSize <= kInlineMax) {
    // Pieced together aside, since the old text and TEXT may both lie in the storage that is
    // released and overwritten.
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
    // A heap block, as the copy lives only for this call.
    char* copy = AllocateBlock(text.size(), nullptr);
    std::memcpy(copy, text.data(), text.size());
    try {
      // The copy lies outside the string, so the inner call does not come back to this branch.
      Insert(offset, std::string_view(copy, text.size()), store);
    } catch (...) {
      FreeBlock(copy);
      throw;
    }
    FreeBlock(copy);
    return;
  }
  char* p = Reserve(newSize, store);
  // The tail moves up first, or TEXT would overwrite it; old and new place may overlap, hence
  // memmove.
  std::memmove(p + offset + text.size(), p + offset, size - offset);
  std::memcpy(p + offset, text.data(), text.size());
  SetExternal(p, newSize, true);
}

// OFFSET plus COUNT must not exceed the size, or newSize and the copy lengths would wrap.
void TDOMString::Erase(std::size_t offset, std::size_t count, TNodeStore* store) {
  if (count == 0) return;
  const std::size_t size = Size();
  const std::size_t newSize = size - count;
  const std::string_view old = View();
  if (newSize <= kInlineMax) {
    unsigned char tmp[kInlineMax];
    std::memcpy(tmp, old.data(), offset);
    std::memcpy(tmp + offset, old.data() + offset + count, newSize - offset);
    Release();
    if (newSize) std::memcpy(bytes_, tmp, newSize);
    SetInline(newSize);
    return;
  }
  // An inline string never gets this far, as erasing only makes it shorter.
  if (IsOwned()) {
    char* p = const_cast<char*>(Pointer());
    // Only the tail moves: erasing 5 bytes at 10 from 100 shifts 85 down and leaves 95.
    std::memmove(p + offset, p + offset + count, newSize - offset);
    SetExternal(p, newSize, true);
    return;
  }
  // Borrowed bytes are not this string's to change: a cut end leaves the rest borrowed, a cut
  // anywhere else gives the string bytes of its own.
  if (offset + count == size) {
    // Cutting 40 bytes at 60 from 100 borrowed ones just shortens the view to 60, without a copy.
    SetExternal(old.data(), offset, false);
    return;
  }
  std::string joined(old.substr(0, offset));
  joined.append(old.substr(offset + count));
  Assign(joined, store);
}

}  // namespace norvex::detail
