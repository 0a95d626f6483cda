// SPDX-License-Identifier: MIT
#include <norvex/tuned/tuned_memory.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/processors.h"
#include "tuned/mapping.h"
#include "tuned/prefaulter.h"

namespace norvex {
namespace {

using tuned::kHugePage;

// Blocks from this size on are mapped (and faulted in ahead, cached); smaller ones come from
// the heap.
constexpr std::size_t kMapped = std::size_t{2} << 20;

std::size_t Rounded(std::size_t size) noexcept {
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

struct TTunedNodeMemory::TState {
  tuned::TPrefaulter prefaulter;
  // Guards everything below.
  std::mutex lock;
  struct TBlock {
    char* start;
    std::size_t size;
  };
  std::vector<TBlock> cached;  // blocks of destroyed documents, newest last
  std::size_t cachedBytes = 0;
  std::vector<TBlock> ready;             // blocks of kReadySize mapped ahead, the next one first
  std::size_t needed[kRemembered] = {};  // the bytes of the last documents destroyed
  unsigned next = 0;
  std::size_t limit = 0;  // the largest of NEEDED
  bool forkHandlers = false;
};

namespace {
std::atomic<TTunedNodeMemory*> gInstance{nullptr};
}  // namespace

TTunedNodeMemory& TTunedNodeMemory::Instance() {
  static TTunedNodeMemory* instance = [] {
    auto* made = new TTunedNodeMemory;  // never destroyed
    gInstance.store(made, std::memory_order_release);
    return made;
  }();
  return *instance;
}

TTunedNodeMemory::TTunedNodeMemory() : state_(*new TState) {
  // The cache and the blocks ready ahead never need more entries than this: reserved now, so
  // that giving a block back never allocates.
  state_.cached.reserve(256);
  state_.ready.reserve(kReadyAhead);
}

TTunedNodeMemory& TTunedNodeMemory::Install() {
  TTunedNodeMemory& self = Instance();
  TState& state_ = self.state_;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    if (!state_.forkHandlers) {
      const int rc = ::pthread_atfork(
          [] {
            TState& state = Instance().state_;
            state.lock.lock();
            state.prefaulter.BeforeFork();
            tuned::LockReservations();
          },
          [] {
            TState& state = Instance().state_;
            tuned::UnlockReservations();
            state.prefaulter.AfterForkInParent();
            state.lock.unlock();
          },
          [] {
            TState& state = Instance().state_;
            tuned::ResetReservationsInChild();
            state.prefaulter.AfterForkInChild();
            ::new (&state.lock) std::mutex;  // unlocked
          });
      if (rc != 0) throw std::bad_alloc();
      state_.forkHandlers = true;
    }
  }
  SetNodeMemory(&self);
  return self;
}

void TTunedNodeMemory::Shutdown() noexcept {
  TTunedNodeMemory* self = gInstance.load(std::memory_order_acquire);
  if (self) self->state_.prefaulter.Stop();
}

void TTunedNodeMemory::GiveBack() noexcept {
  TTunedNodeMemory* self = gInstance.load(std::memory_order_acquire);
  if (self) self->DropKept();
}

void TTunedNodeMemory::DropKept() noexcept {
  // Unmapped under the lock, so that nothing here allocates (the lists keep their room).
  // Locks are taken in this order only: this one, then the helpers'.
  std::lock_guard<std::mutex> guard(state_.lock);
  for (const TState::TBlock& block : state_.cached) tuned::Unmap(block.start, block.size);
  for (const TState::TBlock& block : state_.ready) {
    state_.prefaulter.Forget(block.start);
    tuned::Unmap(block.start, block.size);
  }
  state_.cached.clear();
  state_.ready.clear();
  state_.cachedBytes = 0;
  state_.limit = 0;
  std::fill(std::begin(state_.needed), std::end(state_.needed), 0);
}

std::size_t TTunedNodeMemory::KeptBytes() const noexcept {
  std::lock_guard<std::mutex> guard(state_.lock);
  return state_.cachedBytes + state_.ready.size() * kReadySize;
}

void TTunedNodeMemory::ExpectInput(std::size_t inputBytes) noexcept {
  if (inputBytes < kReadySize) return;
  {
    // Cached blocks for the document's start: nothing to make ready.
    std::lock_guard<std::mutex> guard(state_.lock);
    if (state_.cachedBytes >= kReadyAhead * kReadySize) return;
  }
  const unsigned helpers =
      detail::AddressSpaceLimited()
          ? 0
          : std::min(detail::IdleProcessors(), tuned::TPrefaulter::kMaxThreads);
  state_.prefaulter.SetThreads(helpers);
  if (helpers == 0) return;
  // A large input's document will fill blocks of kReadySize from the start: they are made
  // ready now, while the reader begins.
  for (unsigned i = 0; i < kReadyAhead; ++i) {
    char* fresh = nullptr;
    {
      std::lock_guard<std::mutex> guard(state_.lock);
      if (state_.ready.size() >= kReadyAhead) return;
    }
    fresh = tuned::MapUnpopulated(kReadySize, false);
    if (!fresh) return;
    bool asked = false;
    try {
      asked = state_.prefaulter.Ask(fresh, fresh, kReadySize);
    } catch (...) {
    }
    (void)asked;  // without helpers its pages come in as they are used
    std::lock_guard<std::mutex> guard(state_.lock);
    state_.ready.push_back({fresh, kReadySize});  // room reserved: no allocation
  }
}

void* TTunedNodeMemory::Allocate(std::size_t size) {
  if (size < kMapped) return ::operator new (size, std::align_val_t{kAlignment});
  if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const std::size_t rounded = Rounded(size);
  char* block = nullptr;
  bool topUp = false;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    // A cached block first (its pages are in), the newest of the size: the one most likely
    // still in the processor's caches. Then a block made ready ahead.
    for (auto it = state_.cached.rbegin(); it != state_.cached.rend(); ++it) {
      if (it->size != rounded) continue;
      block = it->start;
      state_.cachedBytes -= rounded;
      state_.cached.erase(std::next(it).base());
      break;
    }
    if (!block && rounded == kReadySize && !state_.ready.empty()) {
      block = state_.ready.front().start;
      state_.ready.erase(state_.ready.begin());
      topUp = true;
    }
  }
  if (!block) {
    const unsigned helpers = state_.prefaulter.Threads();
    // With helpers every mapping takes ordinary pages (see mapping.h).
    const bool huge = helpers == 0 && tuned::HugeNow(rounded);
    block = tuned::MapUnpopulated(rounded, huge);
    if (!block) {
      DropKept();  // what it keeps goes first
      block = tuned::MapUnpopulated(rounded, false);
      if (!block) throw std::bad_alloc();
    }
    // The block is about to be filled from its start: the part beyond this thread's share is
    // faulted in on the helpers while this one does its share.
    const std::size_t front = rounded / (helpers + 1) / kHugePage * kHugePage;
    bool asked = false;
    if (helpers > 0 && front > 0 && front < rounded) {
      try {
        asked = state_.prefaulter.Ask(block, block + front, rounded - front);
      } catch (...) {
      }
    }
    tuned::Populate(block, asked ? front : rounded, huge, nullptr, nullptr);
    topUp = rounded == kReadySize;
  }
  if (topUp && state_.prefaulter.Threads() > 0) {
    // A document that fills blocks of kReadySize will likely want more: the next ones are
    // mapped now and faulted in on the helpers while this one is filled.
    char* fresh = tuned::MapUnpopulated(kReadySize, false);
    if (fresh) {
      try {
        state_.prefaulter.Ask(fresh, fresh, kReadySize);
      } catch (...) {
      }
      std::lock_guard<std::mutex> guard(state_.lock);
      if (state_.ready.size() < kReadyAhead) {
        state_.ready.push_back({fresh, kReadySize});
        fresh = nullptr;
      }
    }
    if (fresh) {
      state_.prefaulter.Forget(fresh);
      tuned::Unmap(fresh, kReadySize);
    }
  }
  return block;
}

void TTunedNodeMemory::Free(void* block, std::size_t size) noexcept {
  if (size < kMapped) {
    (void)size;
    ::operator delete (block, std::align_val_t{kAlignment});
    return;
  }
  auto* start = static_cast<char*>(block);
  const std::size_t rounded = Rounded(size);
  state_.prefaulter.Forget(start);  // its pieces still waiting are dropped
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    if (state_.cachedBytes + rounded <= state_.limit &&
        state_.cached.size() < state_.cached.capacity()) {
      state_.cached.push_back({start, rounded});
      state_.cachedBytes += rounded;
      return;
    }
  }
  tuned::Unmap(start, rounded);
}

void TTunedNodeMemory::DocumentGone(std::size_t bytes) noexcept {
  std::vector<TState::TBlock> excess;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    if (detail::AddressSpaceLimited()) bytes = 0;  // nothing is kept under a limit
    // With room for the blocks' rounding to whole huge pages.
    state_.needed[state_.next] = bytes ? bytes + bytes / 16 + kHugePage : 0;
    state_.next = (state_.next + 1) % kRemembered;
    state_.limit = *std::max_element(std::begin(state_.needed), std::end(state_.needed));
    // The oldest blocks go first.
    std::size_t drop = 0;
    while (state_.cachedBytes > state_.limit && drop < state_.cached.size()) {
      state_.cachedBytes -= state_.cached[drop].size;
      ++drop;
    }
    if (drop) {
      try {
        excess.assign(state_.cached.begin(), state_.cached.begin() + drop);
      } catch (...) {
        // Unmapped here, under the lock, rather than kept beyond the limit.
        for (std::size_t i = 0; i < drop; ++i) {
          tuned::Unmap(state_.cached[i].start, state_.cached[i].size);
        }
      }
      state_.cached.erase(state_.cached.begin(), state_.cached.begin() + drop);
    }
  }
  for (const TState::TBlock& block : excess) tuned::Unmap(block.start, block.size);
}

}  // namespace norvex
