// SPDX-License-Identifier: MIT
#pragma once
// The store's slot fast paths, inline for the library's own sources, and the poisoning of
// freed slots that AddressSanitizer builds add: a freed slot stays poisoned until it is handed
// out again, so that a use of a destroyed node is reported like a use of freed heap memory.
// Not part of the public interface.

#include <norvex/dom/node_store.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVEX_STORE_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(NORVEX_STORE_POISON)
#define NORVEX_STORE_POISON 1
#endif
#ifdef NORVEX_STORE_POISON
#include <sanitizer/asan_interface.h>
#define NORVEX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NORVEX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define NORVEX_POISON(p, n) ((void)(p), (void)(n))
#define NORVEX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace norvex::detail {

inline void* TNodeStore::AllocateSlot(unsigned sizeClass) {
  if (void* p = free_[sizeClass]) {
    NORVEX_UNPOISON(p, sizeClass * kGranule);
    free_[sizeClass] = *static_cast<void**>(p);
    return p;
  }
  // The common case of a fresh slot, bumped off the current chunk here; Carve faults in more of
  // the chunk or starts one.
  const std::size_t bytes = sizeClass * kGranule;
  if (static_cast<std::size_t>(ready_ - cursor_) >= bytes) [[likely]] {
    void* p = cursor_;
    cursor_ += bytes;
    return p;
  }
  return Carve(bytes);
}

inline void TNodeStore::FreeSlot(void* p, unsigned sizeClass) noexcept {
  *static_cast<void**>(p) = free_[sizeClass];
  free_[sizeClass] = p;
  NORVEX_POISON(p, sizeClass * kGranule);
}

}  // namespace norvex::detail
