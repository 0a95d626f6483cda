// SPDX-License-Identifier: MIT
#pragma once
// TDOMString: the byte-string storage of node names and values. Sixteen bytes: up to 15 bytes
// are kept inline; longer strings live in a block of their own with room to grow (from the
// node's document store, or from the heap for a node without a document), or are borrowed from
// memory that the document keeps alive (the reader's input text), so reading copies nothing.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <norvex/platform/export.h>

namespace norvex::detail {

class TNodeStore;

static_assert(std::endian::native == std::endian::little, "TDOMString packs its tag little-endian");

class NORVEX_API TDOMString {
 public:
  static constexpr std::size_t kInlineMax = 15;  // the longest string kept inline

  TDOMString() noexcept { SetInline(0); }
  ~TDOMString() {
    if (IsOwned()) FreeOwned();
  }
  TDOMString(const TDOMString&) = delete;
  TDOMString& operator=(const TDOMString&) = delete;

  std::string_view View() const noexcept {
    if (IsInline()) return {reinterpret_cast<const char*>(bytes_), InlineSize()};
    return {Pointer(), ExternalSize()};
  }
  std::size_t Size() const noexcept { return IsInline() ? InlineSize() : ExternalSize(); }
  bool Empty() const noexcept { return Size() == 0; }

  // Copies TEXT (which may alias this string). A block it needs comes from STORE (the heap
  // when null); a block is given back to where it came from when the string lets it go.
  void Assign(std::string_view text, TNodeStore* store);
  // Points at TEXT without copying; the bytes must outlive this string.
  void AssignBorrowed(std::string_view text) noexcept {
    Release();
    if (text.size() <= kInlineMax) {
      if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
      SetInline(text.size());
    } else {
      SetExternal(text.data(), text.size(), false);
    }
  }
  // Points at TEXT without copying, whatever its size, so that View().data() is TEXT's address
  // even for an empty or short TEXT; the bytes must outlive this string.
  void AssignSpan(std::string_view text) noexcept {
    Release();
    SetExternal(text.data(), text.size(), false);
  }
  // Eight bits of a hash of an inline string's sixteen bytes, given as two halves, for filters
  // of padded strings.
  static unsigned Hash8(std::uint64_t low, std::uint64_t high) noexcept {
    return static_cast<unsigned>(((low ^ (high * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu) >>
                                 56);
  }

  // Appends TEXT with amortised growth, so repeated appends stay linear; a new block comes
  // from STORE as for Assign.
  void Append(std::string_view text, TNodeStore* store);
  // Inserts TEXT at OFFSET (0 .. Size()).
  void Insert(std::size_t offset, std::string_view text, TNodeStore* store);
  // Removes COUNT bytes at OFFSET (OFFSET + COUNT at most Size()); a borrowed string cut
  // anywhere but at its end gets a block of its own from STORE.
  void Erase(std::size_t offset, std::size_t count, TNodeStore* store);
  // The same contents as OTHER, which is only read: an inline string is copied, a borrowed one
  // borrowed too (its bytes outlive both strings), and a string with a block of its own copied
  // to a new block from STORE.
  void AssignFrom(const TDOMString& other, TNodeStore* store) {
    if (other.IsOwned()) {
      Assign(other.View(), store);
      return;
    }
    Release();
    std::memcpy(bytes_, other.bytes_, 16);
  }
  // Lets go of the bytes (a block goes back) and leaves the string empty.
  void Clear() noexcept { Release(); }
  // Exchanges the contents with OTHER; the storage moves along, nothing is copied.
  void Swap(TDOMString& other) noexcept {
    unsigned char bytes[16];
    std::memcpy(bytes, bytes_, 16);
    std::memcpy(bytes_, other.bytes_, 16);
    std::memcpy(other.bytes_, bytes, 16);
  }

 private:
  friend struct TDOMStringBlocks;

  static constexpr unsigned char kInlineTag = 0x80;
  // An external string with a block of its own: [store][capacity][bytes], the string pointing
  // at the bytes; the store is null for a heap block.
  static constexpr std::uint64_t kOwnedFlag = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kSizeMask = kOwnedFlag - 1;

  bool IsInline() const noexcept { return (bytes_[15] & kInlineTag) != 0; }
  std::size_t InlineSize() const noexcept { return bytes_[15] & 0x7F; }
  std::uint64_t Meta() const noexcept {
    std::uint64_t m;
    std::memcpy(&m, bytes_ + 8, 8);
    return m;
  }
  const char* Pointer() const noexcept {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t ExternalSize() const noexcept { return static_cast<std::size_t>(Meta() & kSizeMask); }
  bool IsOwned() const noexcept { return !IsInline() && (Meta() & kOwnedFlag) != 0; }
  std::size_t OwnedCapacity() const noexcept;

  void SetInline(std::size_t size) noexcept {
    bytes_[15] = static_cast<unsigned char>(kInlineTag | size);
  }
  void SetExternal(const char* p, std::size_t size, bool heap) noexcept {
    std::memcpy(bytes_, &p, sizeof p);
    const std::uint64_t m = static_cast<std::uint64_t>(size) | (heap ? kOwnedFlag : 0);
    std::memcpy(bytes_ + 8, &m, 8);
  }
  void Release() noexcept {
    if (IsOwned()) FreeOwned();
    SetInline(0);
  }
  void FreeOwned() noexcept;  // gives the block back; the string must own one
  // Makes the contents owned with room for at least CAPACITY bytes, a new block from STORE.
  char* Reserve(std::size_t capacity, TNodeStore* store);

  unsigned char bytes_[16];
};

}  // namespace norvex::detail
