// SPDX-License-Identifier: MIT
#pragma once
// Copying of the short pieces that output is mostly made of.

#include <cstddef>
#include <cstring>

namespace norvex {

// Copies N bytes from FROM to TO (which do not overlap). Up to 16 bytes are copied with two
// fixed-size moves that may overlap each other, instead of a call into the library's memcpy.
inline void CopyBytes(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace norvex
