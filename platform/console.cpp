// SPDX-License-Identifier: MIT
#include <norvex/platform/console.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norvex {

void TConsole::WriteThrough(const char* data, std::size_t count) {
  while (count > 0 && !failed_) {
    const ssize_t n = ::write(fd_, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TConsole::Write(std::string_view text) {
  if (failed_) return;
  if (text.size() <= kSize - used_) {
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
    return;
  }
  Flush();
  if (text.size() >= kSize) {
    WriteThrough(text.data(), text.size());
  } else {
    std::memcpy(buffer_, text.data(), text.size());
    used_ = text.size();
  }
}

bool TConsole::Flush() {
  const std::size_t n = used_;
  used_ = 0;
  WriteThrough(buffer_, n);
  return !failed_;
}

TConsole& Console() {
  static TConsole console(STDOUT_FILENO);
  return console;
}

}  // namespace norvex
