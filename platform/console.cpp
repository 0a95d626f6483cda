// SPDX-License-Identifier: MIT
#include <norvex/platform/console.h>

#include <unistd.h>

#include <cerrno>

namespace norvex {

void TConsole::Drain(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t count = bytes.size();
  while (count > 0 && !failed_) {
    const ssize_t n = ::write(fd_, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The remaining bytes are dropped without an exception, and while this is set later calls
      // write nothing.
      failed_ = true;
      return;
    }
    // A short write is resumed: 4 of 10 bytes taken leaves 6.
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

TConsole& Console() {
  static TConsole console(STDOUT_FILENO);
  return console;
}

}  // namespace norvex
