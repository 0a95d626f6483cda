// SPDX-License-Identifier: MIT
#pragma once
// TWriteBehind: the writer's pass over a finished document on a thread of its own, while the
// program dumps the same document on the calling thread (both only read the tree). The thread
// creates or empties the file and writes the markup into it as it is made, in the pieces a file
// stream hands to the file; only those on their way are held. The writer's stub lines
// ("WritePI" and the like) and what the write raised wait for WriteTo, after the dump, which
// puts them out in the order that writing straight into the file gives them: the lines that
// came before a failing piece, then the failure. A run whose dump fails ends the write
// (Cancel): the file then holds a prefix of the new bytes.
//
// When the console (the program's standard output) is the file itself, as in
// `norvex x.xml > test.htm`, nothing is written before WriteTo: the file is created and written
// there, after the dump, on the calling thread.

#include <unistd.h>

#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

#include <norvex/dom/document.h>
#include <norvex/platform/text_sink.h>

namespace norvex::driver {

class TWriteBehind {
 public:
  // Starts writing DOCUMENT, which must not change until the write ends, into FILENAME (created
  // or emptied first, on the writer's thread); raises std::system_error when no thread can be
  // started. With THREADS, the writer's thread has up to THREADS more for the markup (WriteXML
  // with threads): the same file and lines, though a stub line may then come with another part
  // of the file written. CONSOLE is the descriptor the dump and the lines go to: when it is
  // FILENAME's file, the write waits for WriteTo and starts no thread.
  TWriteBehind(TXMLDocument* document, std::string_view fileName, unsigned threads = 0,
               int console = STDOUT_FILENO);
  ~TWriteBehind() { Cancel(); }
  TWriteBehind(const TWriteBehind&) = delete;
  TWriteBehind& operator=(const TWriteBehind&) = delete;

  // Stops the write and waits for its thread: the file keeps what was written (a prefix of the
  // new bytes, or the old file when the thread had not opened it yet). WriteTo raises afterwards.
  void Cancel() noexcept;

  // Waits for the write to end and writes the stub lines into LINES, as WriteXMLToFile does with
  // LINES for the console: what the write raised (EFCreateError, EWriteError, or what the writer
  // raised) comes after the same lines, and so does SIGXFSZ when a write went past the file
  // size limit. Raises std::logic_error when the write was cancelled or WriteTo was called
  // before.
  void WriteTo(TTextSink& lines);

  // Whether the file is written while the dump runs (false when the console is the file).
  bool Early() const noexcept { return early_; }

 private:
  class TPieces;

  void Run() noexcept;
  void Write() noexcept;

  TXMLDocument* const document_;
  const std::string fileName_;
  const unsigned threads_;
  const bool early_;
  bool ended_ = false;  // WriteTo or Cancel came
  std::atomic<bool> cancelled_{false};
  // The writing thread's until it ends: the stub lines and what the write raised.
  TStringSink lines_;
  std::exception_ptr failure_;
  bool fileSizeSignal_ = false;  // a write went past the file size limit (SIGXFSZ)
  std::thread thread_;
};

}  // namespace norvex::driver
