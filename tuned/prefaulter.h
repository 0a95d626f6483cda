// SPDX-License-Identifier: MIT
#pragma once
// TPrefaulter: threads that fault in the pages of blocks handed out, or about to be, while the
// reading thread does its own work, so that the page faults of a large document stay off it.
// Ordinary pages come in at about 2.5 GB/s on one thread, slower than a reader fills an
// attribute-heavy tree (about 4 GB/s), and at nearly twice that on four; so the work is cut
// into pieces of a huge page, taken in the order they were asked for. Not part of the public
// interface.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace norvex::tuned {

class TPrefaulter {
 public:
  static constexpr unsigned kMaxThreads = 4;

  // How many threads take pieces from now on (at most kMaxThreads); the others wait.
  void SetThreads(unsigned threads) noexcept;
  unsigned Threads() const noexcept { return wanted_.load(std::memory_order_relaxed); }

  // Faults in SIZE bytes at START (mapped for ordinary pages) for OWNER, unless OWNER forgets
  // them first; false, and nothing asked, when there is no thread to do it (none wanted, none
  // could be started, or after Stop). Raises std::bad_alloc.
  bool Ask(const void* owner, char* start, std::size_t size);
  // Drops the waiting pieces of OWNER and waits for those being done.
  void Forget(const void* owner) noexcept;
  // Ends the threads, after the pieces under way; later requests are refused.
  void Stop() noexcept;

  // Across fork: the lock is held while the process forks. A child has none of the threads:
  // what was asked for is left to fault in on use, and the next request starts threads of its
  // own; the lock and the condition variables are made anew there, since a thread of the
  // parent may have been waiting on one of them.
  void BeforeFork() noexcept { lock_.lock(); }
  void AfterForkInParent() noexcept { lock_.unlock(); }
  void AfterForkInChild() noexcept;

 private:
  struct TJob {
    const void* owner;
    char* start;
    std::size_t size;
  };
  struct TWorker {
    TPrefaulter* owner = nullptr;
    unsigned index = 0;
    pthread_t thread{};
    bool started = false;
    const void* current = nullptr;  // whose piece the thread is faulting in
    std::atomic<bool> cancel{false};
  };

  static void* Start(void* worker) noexcept;
  void Run(TWorker& worker) noexcept;
  // Starts threads up to the wanted number (called with the lock held).
  void StartThreads() noexcept;
  unsigned Busy() const noexcept;

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<TJob> jobs_;
  TWorker workers_[kMaxThreads];
  unsigned started_ = 0;
  std::atomic<unsigned> wanted_{0};
  bool stopped_ = false;
};

}  // namespace norvex::tuned
