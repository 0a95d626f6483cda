// SPDX-License-Identifier: MIT
#pragma once
// TOrderedRuns: output made in runs on several threads and handed over in order. One thread
// cuts the work into runs one after the other (each run is known by where it starts), a few
// threads make the output of one run each, and the calling thread hands the runs over in
// their order, as they are made; the cut and the threads stay at most a few runs ahead of the
// hand-over, which bounds the memory held. For passes over a tree that only read it (the
// program's dump, the writer: platform/tree_runs.h). Whatever a thread raises, std::bad_alloc
// included, comes out of HandOver on the calling thread, in the order of the runs.

#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bounded_queue.h"

namespace norvex::detail {

// TSTART: where a run begins (copyable). TRESULT: what a run makes (default-constructible); the
// results handed over are given to later runs again, for their memory.
template <class TStart, class TResult>
class TOrderedRuns {
 public:
  // Sets NEXT to the start of the run after the current one and returns true, or returns
  // false when the current run is the last. Called on the cutting thread, in order. What it
  // raises comes out of HandOver after every run: the current run is then the last, and goes
  // to the end.
  using TCut = std::function<bool(TStart& next)>;
  // Makes the run from START up to the start of the next run (NEXT, null for the last run)
  // into RESULT, which holds an earlier run's result: MAKE clears it first. What it raises
  // comes out of HandOver after the run (with what it made) is handed over.
  using TMake = std::function<void(const TStart& start, const TStart* next, TResult& result)>;
  // Hands one run's result over; called on the calling thread, in the runs' order.
  using THand = std::function<void(TResult& result)>;

  // FIRST: the starts of the first runs, cut by the caller already (at least one). AHEAD: how
  // many runs may be cut and made before the first of them is handed over.
  TOrderedRuns(std::vector<TStart> first, TCut cut, TMake make, std::size_t ahead)
      : cut_(std::move(cut)),
        make_(std::move(make)),
        first_(std::move(first)),
        results_(ahead),
        jobs_(1) {}
  ~TOrderedRuns() { Stop(); }
  TOrderedRuns(const TOrderedRuns&) = delete;
  TOrderedRuns& operator=(const TOrderedRuns&) = delete;

  // Starts the cutting thread and up to COUNT threads for the runs; false when not even one of
  // each could be started (nothing has been made then, and nothing runs).
  bool Start(unsigned count) {
    threads_.reserve(count + 1);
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
    TResult result;
    std::exception_ptr failure;
    while (results_.Pop(result, failure)) {
      hand(result);
      if (failure) std::rethrow_exception(failure);
      results_.GiveBack(std::move(result));
      // One more run may be cut and begin.
      results_.Release(1);
    }
    if (failure) std::rethrow_exception(failure);
  }

  // Ends the threads; the runs not begun are not made.
  void Stop() noexcept {
    results_.Stop();
    jobs_.Stop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  // A run to make: its start, the next one's (none for the last run) and its place among the
  // results.
  struct TJob {
    std::size_t Ticket = 0;
    TStart Start{};
    TStart Next{};
    bool Last = false;
  };

  // The cutting thread: the runs in order, each handed to the threads as soon as the start after
  // it is known and the hand-over is not more than AHEAD runs behind. What cannot be handed to
  // them (no memory for it) ends the cut, and comes out after the runs handed so far.
  void Cut() noexcept {
    std::exception_ptr failure;
    try {
      CutAll(failure);
    } catch (...) {
      failure = std::current_exception();
    }
    jobs_.Close();
    results_.Close(std::move(failure));
  }

  // The runs of FIRST_, then those the cut finds; FAILURE gets what the cut raised.
  void CutAll(std::exception_ptr& failure) {
    for (std::size_t i = 0; i + 1 < first_.size(); ++i) {
      if (!Publish(first_[i], &first_[i + 1])) return;
    }
    for (TStart start = first_.back();;) {
      TStart next{};
      bool more = false;
      try {
        more = cut_(next);
      } catch (...) {
        failure = std::current_exception();
      }
      if (!more) {
        Publish(start, nullptr);
        return;
      }
      if (!Publish(start, &next)) return;
      start = next;
    }
  }

  // Takes the next place among the results and hands the run from START to NEXT to the threads;
  // false when the runs were stopped. A place taken for a run that could not be handed on is
  // filled with the failure, which the hand-over then meets in order.
  bool Publish(const TStart& start, const TStart* next) {
    std::size_t ticket = 0;
    if (!results_.Reserve(1, ticket)) return false;
    TJob job{ticket, start, next ? *next : TStart{}, next == nullptr};
    try {
      return jobs_.Push(std::move(job), 0);
    } catch (...) {
      results_.Fill(ticket, TResult{}, std::current_exception());
      throw;
    }
  }

  // A thread that makes runs: one run at a time, in the order in which they were cut, until the
  // cut is over and every run has been taken, or the runs are stopped.
  void Work() noexcept {
    TJob job;
    std::exception_ptr none;
    while (jobs_.Pop(job, none)) {
      TResult result;
      results_.TakeSpare(result);
      std::exception_ptr failure;
      try {
        make_(job.Start, job.Last ? nullptr : &job.Next, result);
      } catch (...) {
        failure = std::current_exception();
      }
      results_.Fill(job.Ticket, std::move(result), std::move(failure));
    }
  }

  const TCut cut_;    // the cutting thread's only
  const TMake make_;  // shared by the threads that make runs
  const std::vector<TStart> first_;
  TBoundedQueue<TResult> results_;  // one place for each run cut, bounded by AHEAD
  TBoundedQueue<TJob> jobs_;        // weightless: RESULTS_ bounds the runs cut
  std::vector<std::thread> threads_;
};

}  // namespace norvex::detail
