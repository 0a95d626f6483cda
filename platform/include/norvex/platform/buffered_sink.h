// SPDX-License-Identifier: MIT
#pragma once
// TBufferedSink: the one output buffer of the library. Text written to it is collected in a
// block of fixed size and handed on in large pieces through Drain, which each kind of sink
// defines: the console writes to its descriptor, a file stream to its file, a TSinkBuffer to
// another sink. A piece at least as large as the block is handed on directly, without a copy.
// Routines that write many small pieces (the dump, the writer) reach a sink through
// TBufferedOutput, which appends straight into the sink's block when it has one.

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <norvex/platform/export.h>
#include <norvex/platform/text_sink.h>

namespace norvex {

namespace detail {
// Copies N bytes from FROM to TO (which do not overlap). Up to 16 bytes are copied with two
// fixed-size moves that may overlap each other, instead of a call into the library's memcpy:
// most output is made of such short pieces.
[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    // The first, the middle and the last byte cover one to three bytes.
    if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  } else {
    std::memcpy(to, from, n);
  }
}
}  // namespace detail

class NORVEX_API TBufferedSink : public TTextSink {
 public:
  TBufferedSink(const TBufferedSink&) = delete;
  TBufferedSink& operator=(const TBufferedSink&) = delete;

  void Write(std::string_view text) override { Append(text); }
  TBufferedSink* Buffered() noexcept final { return this; }

  // Appends TEXT: a copy into the block while it has room, which is all most pieces cost.
  void Append(std::string_view text) {
    const std::size_t n = text.size();
    if (n > capacity_ - used_) {
      Spill(text);
      return;
    }
    char* to = block_.get() + used_;
    used_ += n;
    detail::CopyBytes(to, text.data(), n);
  }

  // Hands everything collected to Drain. The block is empty afterwards even when Drain raises:
  // the failure is what the caller gets, not the bytes again.
  void Flush();

 protected:
  // CAPACITY is the size of the block; a sink made with 0 has none until AttachBlock, and
  // hands every piece to Drain directly.
  explicit TBufferedSink(std::size_t capacity);
  // Drops what is still collected: a sink that hands its last bytes on at its end flushes in
  // its own destructor, while its Drain still exists.
  ~TBufferedSink() override = default;

  // Hands BYTES on (never empty). A failure raises, or is recorded by the sink.
  virtual void Drain(std::string_view bytes) = 0;

  // Gives the sink a block of CAPACITY bytes in place of the one it has (nothing collected).
  void AttachBlock(std::size_t capacity);
  // Frees the block, dropping what it holds: every later piece goes to Drain directly.
  void ReleaseBlock() noexcept;

 private:
  friend class TSinkCursor;

  // Appends TEXT, which does not fit into the rest of the block.
  void Spill(std::string_view text);

  std::unique_ptr<char[]> block_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// Buffers the text on its way to another sink, in blocks of 64 KiB. What is not flushed when it
// ends is dropped.
class NORVEX_API TSinkBuffer final : public TBufferedSink {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  explicit TSinkBuffer(TTextSink& out) : TBufferedSink(kSize), out_(out) {}

 private:
  void Drain(std::string_view bytes) override { out_.Write(bytes); }

  TTextSink& out_;
};

// Appends to a sink through a position of its own, which the compiler can keep in registers:
// appending to the sink itself reloads and stores the sink's position around every copy, since
// the copied bytes might overwrite it. For a routine that appends many short pieces to a sink
// of its own: while the cursor is open, nothing else may append to the sink. The sink's
// position is brought up to date when the block is full, at Flush and when the cursor ends.
class TSinkCursor {
 public:
  explicit TSinkCursor(TBufferedSink& sink) noexcept : sink_(sink) { Load(); }
  ~TSinkCursor() { Store(); }
  TSinkCursor(const TSinkCursor&) = delete;
  TSinkCursor& operator=(const TSinkCursor&) = delete;

  void Append(std::string_view text) {
    const std::size_t n = text.size();
    if (n > static_cast<std::size_t>(end_ - at_)) {
      Store();
      const TReload reload{*this};
      sink_.Spill(text);
      return;
    }
    char* to = at_;
    at_ += n;
    detail::CopyBytes(to, text.data(), n);
  }
  // Flushes the sink with everything appended so far.
  void Flush() {
    Store();
    const TReload reload{*this};
    sink_.Flush();
  }

  // For a routine that stores bytes into the block itself: Reserve(N) makes sure that N bytes
  // fit from Position() on, flushing the block when they do not; it returns false, and
  // changes nothing, when the block is smaller than N (a sink without a block). The routine
  // stores at most Room() bytes from Position() on and then calls MoveTo with the position
  // after the bytes it keeps.
  bool Reserve(std::size_t n) {
    if (n <= Room()) return true;
    if (n > sink_.capacity_) return false;
    Flush();
    return true;
  }
  std::size_t Room() const noexcept { return static_cast<std::size_t>(end_ - at_); }
  char* Position() const noexcept { return at_; }
  void MoveTo(char* at) noexcept { at_ = at; }

 private:
  // Takes the sink's position up again once the sink has handed bytes on, also when it
  // raised: the sink has then dropped what it failed to hand on, which the cursor's own
  // position would otherwise bring back at its end.
  struct TReload {
    TSinkCursor& cursor;
    ~TReload() { cursor.Load(); }
  };

  void Load() noexcept {
    start_ = sink_.block_.get();
    at_ = start_ + sink_.used_;
    end_ = start_ + sink_.capacity_;
  }
  void Store() noexcept { sink_.used_ = static_cast<std::size_t>(at_ - start_); }

  TBufferedSink& sink_;
  char* start_;
  char* at_;
  char* end_;
};

// The buffered way into OUT for a routine that writes many small pieces: OUT itself when it
// buffers (the console, a file stream), otherwise a TSinkBuffer in front of it. Finish() hands
// on what that TSinkBuffer holds; without Finish() (an exception on the way) those bytes are
// dropped. Bytes appended to a buffering OUT are OUT's at once, to flush when it flushes.
class TBufferedOutput {
 public:
  explicit TBufferedOutput(TTextSink& out) : sink_(out.Buffered()) {
    if (!sink_) sink_ = &own_.emplace(out);
  }
  TBufferedOutput(const TBufferedOutput&) = delete;
  TBufferedOutput& operator=(const TBufferedOutput&) = delete;

  TBufferedSink& Sink() const noexcept { return *sink_; }
  void Finish() {
    if (own_) own_->Flush();
  }

 private:
  std::optional<TSinkBuffer> own_;
  TBufferedSink* sink_;
};

}  // namespace norvex
