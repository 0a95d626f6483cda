// SPDX-License-Identifier: MIT
#pragma once
// Buffered console output to standard output. Lines written with WriteLine end with CR LF.
// A failed write is remembered instead of raised: the program checks Failed() after its last
// Flush() and reports it, so console trouble never hides behind a success status. Nothing is
// written after a failure.

#include <cstddef>
#include <string_view>

#include <norvex/platform/buffered_sink.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TConsole final : public TBufferedSink {
 public:
  explicit TConsole(int fd) : TBufferedSink(kSize), fd_(fd) {}
  ~TConsole() override { Flush(); }

  void WriteLine(std::string_view text) {
    Append(text);
    Append("\r\n");
  }
  // Writes out what is buffered; returns false once any write has failed.
  bool Flush() {
    TBufferedSink::Flush();
    return !failed_;
  }
  bool Failed() const noexcept { return failed_; }

 private:
  void Drain(std::string_view bytes) override;

  static constexpr std::size_t kSize = 256 * 1024;
  int fd_;
  bool failed_ = false;
};

// The process's standard output.
NORVEX_API TConsole& Console();

}  // namespace norvex
