// SPDX-License-Identifier: MIT
#pragma once
// Buffered console output to standard output. Lines written with WriteLine end with CR LF.
// A failed write is remembered instead of raised: the program checks Failed() after its last
// Flush() and reports it, so console trouble never hides behind a success status.

#include <cstddef>
#include <string_view>

#include <norvex/platform/export.h>
#include <norvex/platform/text_sink.h>

namespace norvex {

class NORVEX_API TConsole final : public TTextSink {
 public:
  explicit TConsole(int fd) : fd_(fd) {}
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;
  ~TConsole() { Flush(); }

  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
  }
  // Writes out what is buffered; returns false once any write has failed.
  bool Flush();
  bool Failed() const noexcept { return failed_; }

 private:
  void WriteThrough(const char* data, std::size_t count);

  static constexpr std::size_t kSize = 256 * 1024;
  int fd_;
  std::size_t used_ = 0;
  bool failed_ = false;
  char buffer_[kSize];
};

// The process's standard output.
NORVEX_API TConsole& Console();

}  // namespace norvex
