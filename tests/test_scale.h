// SPDX-License-Identifier: MIT
#pragma once
// How large the heavy tests run: full size in a plain build; a tenth under the sanitizers (the
// address and the thread sanitizer), or when NORVEX_SMALL_TESTS is set (the valgrind run),
// where every node costs many times more.

#include <cstddef>
#include <cstdlib>

namespace norvex {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

inline bool SmallTestRun() {
  static const bool small = kSanitizerBuild || std::getenv("NORVEX_SMALL_TESTS") != nullptr;
  return small;
}

// N for a full run, N / 10 for a small one.
template <class T>
T TestScaled(T n) {
  return SmallTestRun() ? n / 10 : n;
}

}  // namespace norvex
