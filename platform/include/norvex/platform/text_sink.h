// SPDX-License-Identifier: MIT
#pragma once
// TTextSink: where text output goes (the console, a file, a string in tests, a discarding sink
// in benchmarks).

#include <string>
#include <string_view>

#include <norvex/platform/export.h>

namespace norvex {

class TBufferedSink;

class NORVEX_API TTextSink {
 public:
  virtual ~TTextSink() = default;
  virtual void Write(std::string_view text) = 0;
  // The sink itself when it collects its writes in a block of its own (TBufferedSink), so that
  // a writer of many small pieces appends into that block instead of buffering in front of it.
  virtual TBufferedSink* Buffered() noexcept { return nullptr; }
};

// Collects everything written into a string.
class NORVEX_API TStringSink final : public TTextSink {
 public:
  void Write(std::string_view text) override { Text.append(text); }
  std::string Text;
};

}  // namespace norvex
