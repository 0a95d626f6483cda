// SPDX-License-Identifier: MIT
#pragma once
// TList: an ordered list of references with append, read and replace by position. Positions
// run from 0 to Count() - 1; reading or replacing outside them raises EListError.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <norvex/platform/exception.h>
#include <norvex/platform/export.h>

namespace norvex {

inline constexpr const char* kListIndexError = "List index out of bounds";

// The array grows from the heap. A list that takes its arrays from elsewhere (the node map's
// list takes small ones from its document's node store) derives from TList, gives every array
// to SetArray and takes it back with TakeArray before TList is destroyed; TList then never
// reallocates or frees it.
template <class T>
class NORVEX_API TList {
 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  ~TList() { std::free(items_); }

  std::int32_t Count() const noexcept { return count_; }

  // The reference at INDEX; raises EListError outside 0 .. Count() - 1.
  T* Get(std::int32_t index) const {
    if (index < 0 || index >= count_) Raise<EListError>(kListIndexError);
    return items_[index];
  }

  // Puts ITEM at INDEX in place of the reference there; raises EListError outside
  // 0 .. Count() - 1, changing nothing.
  void Put(std::int32_t index, T* item) {
    if (index < 0 || index >= count_) Raise<EListError>(kListIndexError);
    items_[index] = item;
  }

  // Appends ITEM and returns its position.
  std::int32_t Add(T* item) {
    if (count_ == Capacity()) Grow();
    return AddInPlace(item);
  }

  // Unchecked access for loops that stay within 0 .. Count() - 1.
  T* operator[](std::int32_t index) const noexcept { return items_[index]; }
  T* const* begin() const noexcept { return items_; }
  T* const* end() const noexcept { return items_ + count_; }

  void Clear() noexcept { count_ = 0; }

 protected:
  // ---- for lists that take their arrays from elsewhere ----
  T** Array() const noexcept { return items_; }
  std::int32_t Capacity() const noexcept {
    return static_cast<std::int32_t>(word_ & kCapacityBits);
  }
  // The capacity that the next array has: twice the present one (4 for the first). Raises
  // EOutOfMemory "Out of memory" when that would not fit the positions.
  std::int32_t NextCapacity() const {
    if (Capacity() >= INT32_MAX / 2) Raise<EOutOfMemory>("Out of memory");
    return Capacity() ? Capacity() * 2 : 4;
  }
  // Appends ITEM; there must be room for it.
  std::int32_t AddInPlace(T* item) noexcept {
    items_[count_] = item;
    return count_++;
  }
  // The first COUNT positions (at most Capacity()) are in use.
  void SetCount(std::int32_t count) noexcept { count_ = count; }
  // Makes ITEMS, with room for CAPACITY references of which the first COUNT are in use, the
  // list's array; the caller has taken the old one with TakeArray.
  void SetArray(T** items, std::int32_t count, std::int32_t capacity) noexcept {
    items_ = items;
    count_ = count;
    SetCapacity(capacity);
  }
  // SetArray and SetMark(MARK) in one, without reading the word they share.
  void SetArray(T** items, std::int32_t count, std::int32_t capacity, bool mark) noexcept {
    items_ = items;
    count_ = count;
    word_ = (mark ? kMarkBit : 0) | static_cast<std::uint32_t>(capacity);
  }
  // Hands the array over to the caller and leaves the list empty, without an array.
  T** TakeArray() noexcept {
    T** items = items_;
    items_ = nullptr;
    count_ = 0;
    SetCapacity(0);
    return items;
  }
  // One bit of state that a derived list may keep for itself; TList never reads it.
  bool Mark() const noexcept { return (word_ & kMarkBit) != 0; }
  void SetMark(bool mark) noexcept { word_ = mark ? word_ | kMarkBit : word_ & ~kMarkBit; }
  // Mark() and Count() < Capacity() in one comparison: without the mark the word is negative.
  bool MarkedWithRoom() const noexcept {
    return count_ < static_cast<std::int32_t>(word_ ^ kMarkBit);
  }

 private:
  void Grow() {
    const std::int32_t capacity = NextCapacity();
    void* p = std::realloc(items_, sizeof(T*) * static_cast<std::size_t>(capacity));
    if (!p) throw std::bad_alloc();
    items_ = static_cast<T**>(p);
    SetCapacity(capacity);
  }

  T** items_ = nullptr;
  std::int32_t count_ = 0;
  static constexpr std::uint32_t kMarkBit = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kCapacityBits = kMarkBit - 1;
  void SetCapacity(std::int32_t capacity) noexcept {
    word_ = (word_ & kMarkBit) | static_cast<std::uint32_t>(capacity);
  }

  std::uint32_t word_ = 0;  // the capacity in the low 31 bits, the mark in the top one
};

}  // namespace norvex
