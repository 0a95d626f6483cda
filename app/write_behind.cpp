// SPDX-License-Identifier: MIT
#include "app/write_behind.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <stdexcept>

#include <norvex/platform/buffered_sink.h>
#include <norvex/platform/file_stream.h>
#include <norvex/writer/writer.h>

namespace norvex::driver {
namespace {

// The block of a file stream: the pieces handed to the file are then the ones a file stream
// written straight into would hand on, so that a failing write comes at the same point of the
// output and after the same stub lines.
constexpr std::size_t kPieceSize = 256 * 1024;

// Thrown on the writing thread by a write that was cancelled, to end it.
struct TCancelled {};

// Whether the descriptor CONSOLE writes into the file NAME (the same device and inode).
bool IsConsoleFile(int console, const std::string& name) noexcept {
  struct stat consoleStatus {};
  struct stat fileStatus {};
  return name.find('\0') == std::string::npos && ::fstat(console, &consoleStatus) == 0 &&
         ::stat(name.c_str(), &fileStatus) == 0 && consoleStatus.st_dev == fileStatus.st_dev &&
         consoleStatus.st_ino == fileStatus.st_ino;
}

}  // namespace

// The writer's output on its way into the file, in pieces of the file stream's block; a cancel
// is seen between pieces. Each piece goes out through the file stream at once, so the bytes on
// their way are this block and the file stream's.
class TWriteBehind::TPieces final : public TBufferedSink {
 public:
  TPieces(TFileStream& file, const std::atomic<bool>& cancelled)
      : TBufferedSink(kPieceSize), file_(file), cancelled_(cancelled) {}

 private:
  void Drain(std::string_view bytes) override {
    if (cancelled_.load(std::memory_order_relaxed)) throw TCancelled{};
    file_.Write(bytes);
    file_.Flush();
  }

  TFileStream& file_;
  const std::atomic<bool>& cancelled_;
};

TWriteBehind::TWriteBehind(TXMLDocument* document, std::string_view fileName, unsigned threads,
                           int console)
    : document_(document),
      fileName_(fileName),
      threads_(threads),
      // Emptying the file that the dump is going into would lose the dump's lines written so far
      // and put the new file's bytes where the dump goes on: the file waits for the dump there.
      early_(!IsConsoleFile(console, fileName_)) {
  if (early_) thread_ = std::thread(&TWriteBehind::Run, this);
}

void TWriteBehind::Run() noexcept {
  // A write past the file size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default action ends
  // the process. Blocked on this thread, it is taken here and raised again in WriteTo, where a
  // write straight into the file would have raised it: after the dump and the lines before the
  // failing piece. The write itself then fails (EFBIG), as when the signal is ignored.
  sigset_t fileSize;
  sigemptyset(&fileSize);
  sigaddset(&fileSize, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &fileSize, nullptr);
  Write();
  const timespec now{};
  fileSizeSignal_ = ::sigtimedwait(&fileSize, nullptr, &now) == SIGXFSZ;
}

void TWriteBehind::Write() noexcept {
  try {
    // Emptying a large old file takes its time (a third of a second for 800 MB): here it comes
    // while the dump runs.
    TFileStream file(fileName_, TFileStream::Mode::Create);
    TPieces out(file, cancelled_);
    try {
      WriteXML(document_, out, lines_, threads_);
    } catch (const TCancelled&) {
      throw;
    } catch (...) {
      // What was written before the failure still goes to the file, as a file stream hands on
      // what it holds when it is destroyed on the way out; what that raises is dropped there too.
      failure_ = std::current_exception();
      try {
        out.Flush();
      } catch (...) {
      }
      return;
    }
    out.Flush();  // the last piece, which a file stream hands on when it is closed
    // Close reports what the close itself could not write, after every line.
    file.Close();
  } catch (const TCancelled&) {
  } catch (...) {
    // Creating the file failed (before any line), or the last piece or the close did.
    failure_ = std::current_exception();
  }
}

void TWriteBehind::Cancel() noexcept {
  ended_ = true;
  cancelled_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void TWriteBehind::WriteTo(TTextSink& lines) {
  if (ended_) throw std::logic_error("TWriteBehind: the write has ended already");
  ended_ = true;
  if (!early_) {
    // A write straight into the file, after the dump: the lines go to LINES as they come.
    TFileStream file(fileName_, TFileStream::Mode::Create);
    WriteXML(document_, file, lines, threads_);
    file.Close();
    return;
  }
  thread_.join();
  if (!lines_.Text.empty()) lines.Write(lines_.Text);
  if (fileSizeSignal_) ::raise(SIGXFSZ);
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace norvex::driver
