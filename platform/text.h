// SPDX-License-Identifier: MIT
#pragma once
// Small byte-string helpers.

#include <string>
#include <string_view>

namespace norvex {

// Upper-case conversion of the ASCII letters; other bytes are kept.
inline std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace norvex
