// SPDX-License-Identifier: MIT
#include <norvex/platform/buffered_sink.h>

namespace norvex {

TBufferedSink::TBufferedSink(std::size_t capacity) {
  if (capacity > 0) AttachBlock(capacity);
}

void TBufferedSink::AttachBlock(std::size_t capacity) {
  // Not zeroed: only the bytes appended are ever read.
  block_.reset(new char[capacity]);
  capacity_ = capacity;
  used_ = 0;
}

void TBufferedSink::ReleaseBlock() noexcept {
  block_.reset();
  capacity_ = 0;
  used_ = 0;
}

void TBufferedSink::Flush() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  // Cleared before Drain runs, so if Drain throws, these bytes are dropped and a later Flush does
  // not send them again.
  used_ = 0;
  Drain(std::string_view(block_.get(), n));
}

void TBufferedSink::Spill(std::string_view text) {
  Flush();
  // Text that would fill the block or more goes straight to Drain; without a block capacity_ is 0,
  // so all non-empty text does.
  if (text.size() >= capacity_) {
    if (!text.empty()) Drain(text);
  } else {
    std::memcpy(block_.get(), text.data(), text.size());
    used_ = text.size();
  }
}

}  // namespace norvex
