// SPDX-License-Identifier: MIT
#include "app/write_behind.h"

#include <algorithm>

#include <norvex/platform/buffered_sink.h>
#include <norvex/platform/file_stream.h>
#include <norvex/writer/writer.h>
#include "app/driver.h"

namespace norvex::driver {
namespace {

// The block of a file stream: the collected pieces are then the ones the file stream would
// have written, so that a failing write comes at the same point of the output.
constexpr std::size_t kPieceSize = 256 * 1024;
// The least the writer may write ahead while the dump runs, whatever the process holds.
constexpr std::size_t kMinHeldBytes = std::size_t{24} << 20;
// The share of the process's memory that the held output may add to it.
constexpr std::size_t kHeldShare = 20;

// Thrown on the writing thread by a write that was cancelled, to end it.
struct TCancelled {};

}  // namespace

class TWriteBehind::TCollector final : public TBufferedSink {
 public:
  explicit TCollector(TWriteBehind& owner) : TBufferedSink(kPieceSize), owner_(owner) {}

 private:
  void Drain(std::string_view bytes) override { owner_.Push(bytes); }

  TWriteBehind& owner_;
};

class TWriteBehind::TLineCollector final : public TTextSink {
 public:
  explicit TLineCollector(TWriteBehind& owner) : owner_(owner) {}
  void Write(std::string_view text) override { owner_.pendingLines_.append(text); }

 private:
  TWriteBehind& owner_;
};

std::size_t TWriteBehind::DefaultHeldBytes() noexcept {
  // The writer that runs further ahead waits less for the dump, the more so the longer the
  // dump takes for the output it writes (attribute lines); a share of what the process holds
  // keeps the cost of that in proportion on every kind of document.
  const auto resident = static_cast<std::size_t>(ResidentBytes());
  return std::max(kMinHeldBytes, resident / kHeldShare);
}

TWriteBehind::TWriteBehind(TXMLDocument* document, std::size_t heldBytes, unsigned threads)
    : pieces_(std::max(heldBytes, kPieceSize)),
      thread_(&TWriteBehind::Run, this, document, threads) {}

void TWriteBehind::Run(TXMLDocument* document, unsigned threads) noexcept {
  std::exception_ptr failure;
  try {
    TCollector out(*this);
    TLineCollector lines(*this);
    try {
      WriteXML(document, out, lines, threads);
    } catch (const TCancelled&) {
      throw;
    } catch (...) {
      // What was written before the failure still goes to the file, as a file stream hands on
      // what it holds when it is destroyed on the way out.
      failure = std::current_exception();
    }
    out.Flush();  // the last piece, which the file stream hands on when it is closed
    if (!pendingLines_.empty()) Push({});
  } catch (const TCancelled&) {
  } catch (...) {
    // Also what handing a piece over raised (no memory for it): the pieces before it come first.
    if (!failure) failure = std::current_exception();
  }
  pieces_.Close(std::move(failure));
}

void TWriteBehind::Push(std::string_view bytes) {
  TPiece piece;
  pieces_.TakeSpare(piece);
  piece.bytes.assign(bytes);
  piece.lines.swap(pendingLines_);
  pendingLines_.clear();
  const std::size_t weight = piece.bytes.size();
  if (!pieces_.Push(std::move(piece), weight)) throw TCancelled{};
}

void TWriteBehind::Cancel() noexcept {
  pieces_.Stop();
  if (thread_.joinable()) thread_.join();
}

void TWriteBehind::WriteTo(std::string_view fileName, TTextSink& lines) {
  // Created or emptied first, so that a write that fails or is cut short leaves a prefix of the
  // new file, never the old file's bytes after the new ones.
  TFileStream stream(fileName, TFileStream::Mode::Create);
  TPiece piece;
  std::exception_ptr failure;
  while (pieces_.Pop(piece, failure)) {
    // The writer may go on while this piece is written out.
    pieces_.Release(piece.bytes.size());
    if (!piece.lines.empty()) lines.Write(piece.lines);
    if (!piece.bytes.empty()) {
      stream.Write(piece.bytes);
      stream.Flush();
    }
    pieces_.GiveBack(std::move(piece));
  }
  thread_.join();
  if (failure) std::rethrow_exception(failure);
  // Close reports what the close itself could not write.
  stream.Close();
}

}  // namespace norvex::driver
