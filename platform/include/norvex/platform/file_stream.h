// SPDX-License-Identifier: MIT
#pragma once
// TFileStream: a file opened by name, read-only or created for writing, over the operating
// system's file descriptors. Writes are buffered (a TBufferedSink); every failure to read,
// write, flush or close raises an exception instead of being dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <norvex/platform/buffered_sink.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TFileStream final : public TBufferedSink {
 public:
  enum class Mode { OpenRead, Create };

  // Opens NAME. OpenRead raises EFOpenError "Cannot open file NAME" when NAME is missing,
  // unreadable or a directory; Create creates the file or empties an existing one (so that a
  // write that fails or is cut short leaves a prefix of the new bytes, never old ones after
  // them) and raises EFCreateError "Cannot create file NAME" when that fails.
  TFileStream(std::string_view name, Mode mode);
  // Writes what is buffered and closes the file; a write error is lost here, so writers call
  // Close() themselves.
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  const std::string& FileName() const noexcept { return name_; }

  // The size the file reports (0 for a pipe); only a hint for readers.
  std::int64_t Size() const;

  // Reads up to COUNT bytes and returns how many were read, 0 at the end of the file.
  // Raises EReadError "Cannot read file NAME".
  std::size_t Read(void* buffer, std::size_t count);

  // Appends COUNT bytes to the output. Raises EWriteError "Cannot write file NAME", also on a
  // stream opened for reading or closed. Append (of TBufferedSink) does the same without the
  // check, for writers that hold the stream open.
  void Write(const void* data, std::size_t count);
  void Write(std::string_view text) override { Write(text.data(), text.size()); }

  // Flush (of TBufferedSink) hands buffered bytes to the operating system; it raises
  // EWriteError.

  // Flushes and closes. Raises EWriteError when either fails. Safe to call twice.
  void Close();

 private:
  // Writes BYTES to the file; raises EWriteError.
  void Drain(std::string_view bytes) override;
  [[noreturn]] void WriteFailed();

  std::string name_;
  int fd_ = -1;
  bool writing_ = false;  // created for writing and not closed yet
};

}  // namespace norvex
