// SPDX-License-Identifier: MIT
#include <norvex/platform/file_stream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <norvex/platform/exception.h>

namespace norvex {
namespace {

constexpr std::size_t kWriteBufferSize = 256 * 1024;

}  // namespace

TFileStream::TFileStream(std::string_view name, Mode mode) : name_(name) {
  // Names are byte strings; a NUL inside one cannot name any file.
  const bool validName = name_.find('\0') == std::string::npos;
  if (mode == Mode::OpenRead) {
    if (validName) {
      do {
        fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
      } while (fd_ < 0 && errno == EINTR);
    }
    struct stat st {};
    // Regular files and pipes can be read to their end; a directory or a device cannot.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) Raise<EFOpenError>(FileMessage("Cannot open file ", name_));
  } else {
    if (validName) {
      do {
        fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      } while (fd_ < 0 && errno == EINTR);
    }
    if (fd_ < 0) Raise<EFCreateError>(FileMessage("Cannot create file ", name_));
    buffer_ = std::make_unique<char[]>(kWriteBufferSize);
  }
}

TFileStream::~TFileStream() {
  // Buffered bytes still go out; an error here has nobody to report to (writers call Close).
  try {
    Close();
  } catch (...) {
  }
}

std::int64_t TFileStream::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = fd_ < 0 ? -1 : ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Raise<EReadError>(FileMessage("Cannot read file ", name_));
  }
}

std::string TFileStream::ReadAll() {
  std::string text;
  // The reported size is a hint for the first allocation; the loop reads to the real end.
  const std::int64_t hint = Size();
  std::size_t capacity = hint > 0 ? static_cast<std::size_t>(hint) + 1 : 64 * 1024;
  text.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    const std::size_t n = Read(text.data() + used, text.size() - used);
    if (n == 0) break;
    used += n;
  }
  text.resize(used);
  return text;
}

void TFileStream::WriteFailed() { Raise<EWriteError>(FileMessage("Cannot write file ", name_)); }

void TFileStream::WriteThrough(const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = fd_ < 0 ? -1 : ::write(fd_, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      WriteFailed();
    }
    if (n == 0) WriteFailed();
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TFileStream::Write(const void* data, std::size_t count) {
  if (!buffer_) WriteFailed();  // opened for reading, or already closed
  const char* bytes = static_cast<const char*>(data);
  if (count <= kWriteBufferSize - used_) {
    std::memcpy(buffer_.get() + used_, bytes, count);
    used_ += count;
    return;
  }
  Flush();
  if (count >= kWriteBufferSize) {
    WriteThrough(bytes, count);
  } else {
    std::memcpy(buffer_.get(), bytes, count);
    used_ = count;
  }
}

void TFileStream::Flush() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  used_ = 0;  // a failed flush drops the buffer: the error is what the caller gets
  WriteThrough(buffer_.get(), n);
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  if (buffer_) {
    try {
      Flush();
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
      buffer_.reset();
      throw;
    }
  }
  const int rc = ::close(fd_);
  fd_ = -1;
  const bool writing = buffer_ != nullptr;
  buffer_.reset();
  // close() can report a deferred write error (a full disk on a network file system).
  if (rc != 0 && writing && errno != EINTR) WriteFailed();
}

}  // namespace norvex
