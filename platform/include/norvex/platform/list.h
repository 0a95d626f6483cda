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
    if (count_ == capacity_) Grow();
    items_[count_] = item;
    return count_++;
  }

  // Unchecked access for loops that stay within 0 .. Count() - 1.
  T* operator[](std::int32_t index) const noexcept { return items_[index]; }
  T* const* begin() const noexcept { return items_; }
  T* const* end() const noexcept { return items_ + count_; }

  void Clear() noexcept { count_ = 0; }

 private:
  void Grow() {
    if (capacity_ >= INT32_MAX / 2) Raise<EOutOfMemory>("Out of memory");
    const std::int32_t capacity = capacity_ ? capacity_ * 2 : 4;
    void* p = std::realloc(items_, sizeof(T*) * static_cast<std::size_t>(capacity));
    if (!p) throw std::bad_alloc();
    items_ = static_cast<T**>(p);
    capacity_ = capacity;
  }

  T** items_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
};

}  // namespace norvex
