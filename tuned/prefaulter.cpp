// SPDX-License-Identifier: MIT
#include "tuned/prefaulter.h"

#include <algorithm>
#include <new>

#include "tuned/mapping.h"

namespace norvex::tuned {
namespace {

// The threads only make system calls: a small stack is plenty, and under an address-space
// limit a thread takes no more of it than that.
constexpr std::size_t kStackSize = std::size_t{64} << 10;

}  // namespace

// The store is made under the lock although the value is atomic: a worker that has just tested its
// wait condition could otherwise miss the wake-up. Lowering the number ends no thread, and raising
// it starts none before the next Ask.
void TPrefaulter::SetThreads(unsigned threads) noexcept {
  {
    std::lock_guard<std::mutex> guard(lock_);
    wanted_.store(std::min(threads, kMaxThreads), std::memory_order_relaxed);
  }
  wake_.notify_all();  // threads that waited for their turn may take pieces again
}

unsigned TPrefaulter::Busy() const noexcept {
  unsigned busy = 0;
  for (const TWorker& worker : workers_) busy += worker.current != nullptr;
  return busy;
}

void TPrefaulter::StartThreads() noexcept {
  const unsigned wanted = Threads();
  // A thread is started only when there is a piece for it. With 4 wanted, none started and 2
  // pieces waiting, two start; with one thread busy and one piece waiting, 1 < 1 + 1 starts a
  // second.
  while (started_ < wanted && started_ < jobs_.size() + Busy()) {
    TWorker& worker = workers_[started_];
    worker.owner = this;
    worker.index = started_;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return;
    ::pthread_attr_setstacksize(&attributes, kStackSize);
    const int rc = ::pthread_create(&worker.thread, &attributes, &TPrefaulter::Start, &worker);
    ::pthread_attr_destroy(&attributes);
    // The slot stays unstarted, so a later Ask tries it again; threads already running carry on.
    if (rc != 0) return;
    worker.started = true;
    ++started_;
  }
}

bool TPrefaulter::Ask(const void* owner, char* start, std::size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_ || Threads() == 0) return false;
  const std::size_t before = jobs_.size();
  try {
    // 5 MiB become pieces of 2, 2 and 1 MiB.
    for (std::size_t at = 0; at < size; at += kHugePage) {
      jobs_.push_back(TJob{owner, start + at, std::min(kHugePage, size - at)});
    }
  } catch (...) {
    // The lock has been held since the count was taken, so only this request's pieces are cut off
    // the end.
    jobs_.resize(before);
    throw;
  }
  StartThreads();
  if (started_ == 0) {
    jobs_.resize(before);  // no thread to be had: the pages come in as they are used
    return false;
  }
  wake_.notify_all();
  return true;
}

// The waiting pieces go first, so that no worker can take another one of this owner while the wait
// below lasts. The caller may unmap the memory afterwards.
void TPrefaulter::Forget(const void* owner) noexcept {
  std::unique_lock<std::mutex> guard(lock_);
  std::erase_if(jobs_, [owner](const TJob& job) { return job.owner == owner; });
  const auto working = [&] {
    bool any = false;
    for (TWorker& worker : workers_) {
      if (worker.current != owner) continue;
      worker.cancel.store(true, std::memory_order_relaxed);
      any = true;
    }
    return any;
  };
  done_.wait(guard, [&] { return !working(); });
}

void TPrefaulter::Stop() noexcept {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    jobs_.clear();
    for (TWorker& worker : workers_) worker.cancel.store(true, std::memory_order_relaxed);
  }
  // The joins are made without the lock, since each worker needs it to finish its piece and see
  // the stop.
  wake_.notify_all();
  for (TWorker& worker : workers_) {
    if (!worker.started) continue;
    ::pthread_join(worker.thread, nullptr);
    worker.started = false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  started_ = 0;
}

void TPrefaulter::AfterForkInChild() noexcept {
  jobs_.clear();
  for (TWorker& worker : workers_) {
    // Left set, it would make a Forget in the child wait for a thread that does not exist there.
    worker.current = nullptr;
    worker.started = false;
  }
  started_ = 0;
  ::new (&wake_) std::condition_variable;
  ::new (&done_) std::condition_variable;
  ::new (&lock_) std::mutex;  // unlocked
}

void* TPrefaulter::Start(void* worker) noexcept {
  auto* self = static_cast<TWorker*>(worker);
  self->owner->Run(*self);
  return nullptr;
}

void TPrefaulter::Run(TWorker& worker) noexcept {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    // A thread beyond the wanted number takes no pieces: the processors it would use are
    // busy with other work.
    wake_.wait(guard, [&] { return stopped_ || (!jobs_.empty() && worker.index < Threads()); });
    if (stopped_) return;
    const TJob job = jobs_.front();
    jobs_.pop_front();
    worker.current = job.owner;
    // Cleared under the same lock that sets the current owner: done after unlocking, it could wipe
    // out a cancellation by Forget.
    worker.cancel.store(false, std::memory_order_relaxed);
    guard.unlock();
    Populate(
        job.start, job.size, false,
        [](void* cancel) {
          return static_cast<std::atomic<bool>*>(cancel)->load(std::memory_order_relaxed);
        },
        &worker.cancel);
    guard.lock();
    worker.current = nullptr;
    done_.notify_all();
  }
}

}  // namespace norvex::tuned
