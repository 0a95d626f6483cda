// SPDX-License-Identifier: MIT
#pragma once
// TOrderedRuns: output made in runs on several threads and handed over in order. One thread
// cuts the work into runs one after the other (each run is known by where it starts), a few
// threads make the output of one run each, and the calling thread hands the runs over in
// their order, as they are made; the threads stay at most a few runs ahead of the hand-over,
// which bounds the memory held. For passes over a tree that only read it (the program's dump,
// the writer).

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace norvex::detail {

// TSTART: where a run begins (copyable). TRESULT: what a run makes (default-constructible); the
// results handed over are given to later runs again, for their memory.
template <class TStart, class TResult>
class TOrderedRuns {
 public:
  // Sets NEXT to the start of the run after the current one and returns true, or returns
  // false when the current run is the last. Called on the cutting thread, in order.
  using TCut = std::function<bool(TStart& next)>;
  // Makes the run from START up to the start of the next run (NEXT, null for the last run)
  // into RESULT, which holds an earlier run's result: MAKE clears it first. What it raises
  // comes out of HandOver after the run (with what it made) is handed over.
  using TMake = std::function<void(const TStart& start, const TStart* next, TResult& result)>;
  // Hands one run's result over; called on the calling thread, in the runs' order.
  using THand = std::function<void(TResult& result)>;

  // FIRST: the starts of the first runs, cut by the caller already (at least one).
  TOrderedRuns(std::vector<TStart> first, TCut cut, TMake make, std::size_t ahead)
      : cut_(std::move(cut)),
        make_(std::move(make)),
        ahead_(ahead),
        starts_(std::move(first)),
        runs_(starts_.size()) {}
  ~TOrderedRuns() { Stop(); }
  TOrderedRuns(const TOrderedRuns&) = delete;
  TOrderedRuns& operator=(const TOrderedRuns&) = delete;

  // Starts the cutting thread and up to COUNT threads for the runs; false when not even one of
  // each could be started (nothing has been made then, and nothing runs).
  bool Start(unsigned count) {
    try {
      threads_.emplace_back([this] { Cut(); });
    } catch (const std::system_error&) {
      return false;
    }
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads_.size() > 1) return true;
    Stop();
    return false;
  }

  // Hands the runs over in order as they are made, then raises what a run or the cut raised.
  void HandOver(const THand& hand) {
    for (std::size_t i = 0;; ++i) {
      TResult result;
      std::exception_ptr failure;
      {
        std::unique_lock<std::mutex> guard(lock_);
        made_.wait(guard, [&] { return (i < runs_.size() && runs_[i].Made) || AllCut(i); });
        if (i >= runs_.size()) break;
        result = std::move(runs_[i].Output);
        failure = runs_[i].Failure;
      }
      hand(result);
      if (failure) std::rethrow_exception(failure);
      {
        std::lock_guard<std::mutex> guard(lock_);
        handed_ = i + 1;
        spare_.push_back(std::move(result));
      }
      // One more run may begin. Waking one thread for each run that may begin, not all of them,
      // keeps the threads from waking each other in vain for every run.
      space_.notify_one();
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (cutFailure_) std::rethrow_exception(cutFailure_);
  }

  // Ends the threads; the runs not begun are not made.
  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopped_ = true;
    }
    space_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  struct TRun {
    TResult Output;
    bool Made = false;
    std::exception_ptr Failure;
  };

  // True when the cut is over and run I is past the last (called with the lock held).
  bool AllCut(std::size_t i) const noexcept { return cutDone_ && i >= starts_.size(); }

  void Cut() noexcept {
    for (;;) {
      TStart start{};
      bool more = false;
      std::exception_ptr failure;
      try {
        more = cut_(start);
      } catch (...) {
        failure = std::current_exception();
      }
      bool wake = false;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (more) {
          starts_.push_back(start);
          runs_.emplace_back();
          // The run before the new start may begin now if it is the next one and within the
          // bound; else the threads wait for the hand-over, and waking one would be in vain (a
          // wake for each run, when the hand-over is held up, costs the cut more than its walk).
          wake = next_ + 2 == starts_.size() && next_ < handed_ + ahead_;
        } else {
          cutDone_ = true;
          cutFailure_ = failure;
        }
        if (stopped_) return;
      }
      if (more) {
        if (wake) space_.notify_one();
        continue;
      }
      // The last run may begin, the threads without a run end, the hand-over sees the end.
      space_.notify_all();
      made_.notify_one();
      return;
    }
  }

  void Work() noexcept {
    for (;;) {
      std::size_t i;
      TStart start{};
      TStart next{};
      bool last = false;
      TResult result;
      {
        std::unique_lock<std::mutex> guard(lock_);
        // Run I can begin once the start of the next one is known, or the cut is over.
        space_.wait(guard, [&] {
          return stopped_ || AllCut(next_) ||
                 (next_ < handed_ + ahead_ &&
                  (next_ + 1 < starts_.size() || (cutDone_ && next_ < starts_.size())));
        });
        if (stopped_ || AllCut(next_)) return;
        i = next_++;
        start = starts_[i];
        last = i + 1 == starts_.size();
        if (!last) next = starts_[i + 1];
        if (!spare_.empty()) {
          result = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      std::exception_ptr failure;
      try {
        make_(start, last ? nullptr : &next, result);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        runs_[i].Output = std::move(result);
        runs_[i].Failure = failure;
        runs_[i].Made = true;
      }
      made_.notify_one();  // only the hand-over waits for runs
    }
  }

  const TCut cut_;           // the cutting thread's only
  const TMake make_;         // shared by the threads that make runs
  const std::size_t ahead_;  // how many runs the threads may be ahead of the handed-over ones
  std::mutex lock_;
  std::condition_variable made_;
  std::condition_variable space_;
  std::vector<TStart> starts_;
  std::vector<TRun> runs_;      // one for each start
  std::vector<TResult> spare_;  // results handed over, for their memory
  std::size_t next_ = 0;        // the next run to begin
  std::size_t handed_ = 0;      // the runs handed over
  bool cutDone_ = false;
  std::exception_ptr cutFailure_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace norvex::detail
