// SPDX-License-Identifier: MIT
#pragma once
// TTextSink: where buffered text output goes (the console, a string in tests, a discarding
// sink in benchmarks).

#include <string>
#include <string_view>

#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TTextSink {
 public:
  virtual ~TTextSink() = default;
  virtual void Write(std::string_view text) = 0;
};

// Collects everything written into a string.
class NORVEX_API TStringSink final : public TTextSink {
 public:
  void Write(std::string_view text) override { Text.append(text); }
  std::string Text;
};

}  // namespace norvex
