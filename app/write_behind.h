// SPDX-License-Identifier: MIT
#pragma once
// TWriteBehind: the writer's pass over a finished document on a thread of its own, while the
// program dumps the same document on the calling thread (both only read the tree). The written
// bytes are collected in the pieces a file stream would have handed to the file, each with the
// writer's stub lines ("WritePI" and the like) that came before it, until WriteTo: only then is
// the file created, and the pieces and the lines come out in the order that writing straight
// into the file gives them. The bytes held are bounded (see DefaultHeldBytes): beyond that the
// writer waits. A run whose dump fails drops the whole write (Cancel), and the file is never
// opened.

#include <string>
#include <string_view>
#include <thread>

#include <norvex/dom/document.h>
#include <norvex/platform/text_sink.h>
#include "platform/bounded_queue.h"

namespace norvex::driver {

class TWriteBehind {
 public:
  // Starts writing DOCUMENT, which must not change until the write ends, holding at most about
  // HELDBYTES of its output (at least one piece) until WriteTo takes them; raises
  // std::system_error when no thread can be started. With THREADS, the writer's thread has up
  // to THREADS more for the markup (WriteXML with threads): the same file and lines, though a
  // stub line may then come with another part of the file written.
  explicit TWriteBehind(TXMLDocument* document, std::size_t heldBytes = DefaultHeldBytes(),
                        unsigned threads = 0);
  ~TWriteBehind() { Cancel(); }
  TWriteBehind(const TWriteBehind&) = delete;
  TWriteBehind& operator=(const TWriteBehind&) = delete;

  // The bound of the bytes held: a twentieth of the memory the process holds (its resident
  // size, which a document just read dominates), so that holding them adds at most a twentieth
  // to it; never below 24 MiB.
  static std::size_t DefaultHeldBytes() noexcept;

  // Stops the write and waits for its thread; nothing is written anywhere.
  void Cancel() noexcept;

  // Creates or replaces FILENAME and writes the document into it, and the stub lines into
  // LINES, as WriteXMLToFile does with LINES for the console: what it raises (EFCreateError,
  // EWriteError, or what the write raised on its thread) comes after the same lines.
  void WriteTo(std::string_view fileName, TTextSink& lines);

 private:
  struct TPiece {
    std::string lines;  // the stub lines written before the bytes
    std::string bytes;
  };
  class TCollector;
  class TLineCollector;

  void Run(TXMLDocument* document, unsigned threads) noexcept;
  // On the writing thread: hands BYTES on, with the lines collected since the last piece.
  void Push(std::string_view bytes);

  // The pieces written and not yet taken, weighed by their bytes; those taken are given back for
  // their memory to be used again. Closed by the writing thread with what the write raised.
  detail::TBoundedQueue<TPiece> pieces_;
  std::string pendingLines_;  // the writing thread's only
  std::thread thread_;
};

}  // namespace norvex::driver
