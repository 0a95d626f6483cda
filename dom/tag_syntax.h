// SPDX-License-Identifier: MIT
#pragma once
// The few bytes of start-tag syntax that the reader accepts, for the code that steps over a
// start tag again after reading to find where an attribute or a held text was read
// (dom/named_node_map.cpp, reader/source_position.cpp). Internal to the libraries.

namespace norvex::detail {

// The whitespace between the parts of a tag.
inline bool IsTagSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 26;
}

// The bytes of a name.
inline bool IsNameByte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '-' || c == '.';
}

// Back from P, which follows an attribute's "=" (with the whitespace around it), over that "="
// and the name before it: the first byte of the name. BEGIN bounds the steps.
inline const char* BackToName(const char* begin, const char* p) noexcept {
  while (p > begin && IsTagSpace(p[-1])) --p;
  if (p > begin && p[-1] == '=') --p;
  while (p > begin && IsTagSpace(p[-1])) --p;
  while (p > begin && IsNameByte(p[-1])) --p;
  return p;
}

}  // namespace norvex::detail
