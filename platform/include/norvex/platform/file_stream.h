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
  enum class Mode { OpenRead, Create, Replace };

  // Opens NAME. OpenRead raises EFOpenError "Cannot open file NAME" when NAME is missing,
  // unreadable or a directory; Create creates or empties the file and raises EFCreateError
  // "Cannot create file NAME" when that fails.
  //
  // Replace opens and fails as Create does and leaves the file holding exactly the bytes
  // written, but writes them over the old ones of an existing regular file and cuts it to
  // their length when the stream is closed (after a failed write too: to the bytes that were
  // written), where Create empties it first. Emptying a large file makes the kernel free its
  // pages and blocks at once and, on some file systems, flush the new bytes at the close,
  // tens of milliseconds for a file of tens of megabytes; writing over them costs neither.
  // While the stream is open, the file holds the new bytes followed by what is left of the
  // old ones; a failure to cut it raises EWriteError.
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
  // Replace: cuts the file to the bytes written (once); false when that fails.
  bool CutToWritten() noexcept;

  std::string name_;
  int fd_ = -1;
  bool writing_ = false;       // created for writing and not closed yet
  bool cutAtEnd_ = false;      // Replace on a regular file: cut to WRITTEN_ when closed
  std::uint64_t written_ = 0;  // bytes handed to the file so far
};

}  // namespace norvex
