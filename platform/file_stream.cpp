// SPDX-License-Identifier: MIT
#include <norvex/platform/file_stream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <norvex/platform/exception.h>

namespace norvex {
namespace {

constexpr std::size_t kWriteBufferSize = 256 * 1024;

// Emptying a file at open marks it, on ext4, to have its new data flushed to the disk when the
// descriptor that emptied it is closed, a safety net for programs that replace a file in place:
// for a large output the close then takes a good part of the write's time. The bytes go through
// a second descriptor of the same file instead; the first, closed at once, still holds none.
// Returns the descriptor to write through: FD itself for a file of another kind (reopening a
// pipe would wait for its other end) or one that cannot be reopened.
int FreshDescriptor(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int fresh;
  do {
    fresh = ::open(path, O_WRONLY | O_CLOEXEC);
  } while (fresh < 0 && errno == EINTR);
  if (fresh < 0) return fd;
  struct stat freshSt {};
  if (::fstat(fresh, &freshSt) != 0 || freshSt.st_dev != st.st_dev || freshSt.st_ino != st.st_ino) {
    ::close(fresh);
    return fd;
  }
  ::close(fd);
  return fresh;
}

}  // namespace

TFileStream::TFileStream(std::string_view name, Mode mode) : TBufferedSink(0), name_(name) {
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
    fd_ = FreshDescriptor(fd_);
    AttachBlock(kWriteBufferSize);
    writing_ = true;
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

void TFileStream::WriteFailed() { Raise<EWriteError>(FileMessage("Cannot write file ", name_)); }

void TFileStream::Drain(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t count = bytes.size();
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
  if (!writing_) WriteFailed();  // opened for reading, or already closed
  Append(std::string_view(static_cast<const char*>(data), count));
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  const bool writing = writing_;
  if (writing) {
    try {
      Flush();
    } catch (...) {
      // The file keeps what was written before the failure.
      ::close(fd_);
      fd_ = -1;
      writing_ = false;
      ReleaseBlock();
      throw;
    }
  }
  const int rc = ::close(fd_);
  fd_ = -1;
  writing_ = false;
  ReleaseBlock();
  // close() can report a deferred write error (a full disk on a network file system).
  if (rc != 0 && errno != EINTR && writing) WriteFailed();
}

}  // namespace norvex
