// SPDX-License-Identifier: MIT
#pragma once
// TOrderedRuns: output made in runs on several threads and handed over in order. One thread
// cuts the work into runs one after the other (each run is known by where it starts), a few
// threads make the output of one run each, and the calling thread hands the runs over in
// their order, as they are made; the threads stay at most a few runs ahead of the hand-over,
// which bounds the memory held. For passes over a tree that only read it (the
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

// TSTART: where a run begins (copyable). TRESULT: what a run makes (default-constructible, moves
// without raising); the results handed over are given to later runs again, for their memory.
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
  // many runs may be begun before the first of them is handed over.
  TOrderedRuns(std::vector<TStart> first, TCut cut, TMake make, std::size_t ahead)
      : cut_(std::move(cut)), make_(std::move(make)), first_(std::move(first)), runs_(ahead) {}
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
    TRun run;
    std::exception_ptr failure;
    while (runs_.Pop(run, failure)) {
      hand(run.Output);
      if (failure) std::rethrow_exception(failure);
      // One more run may begin, with this one's memory.
      runs_.Done(std::move(run), 1);
    }
    if (failure) std::rethrow_exception(failure);
  }

  // Ends the threads; the runs not begun are not made.
  void Stop() noexcept {
    runs_.Stop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  // A run: its start and the next one's (none for the last run), then what was made of it.
  struct TRun {
    TStart Start{};
    TStart Next{};
    bool Last = false;
    TResult Output{};
  };

  // The cutting thread: posts the runs in order, each as soon as the start after it is known.
  // What the cut raises, or a run that cannot be posted (no memory for it), ends the cut and
  // comes out after the runs posted before it.
  void Cut() noexcept {
    std::exception_ptr failure;
    try {
      CutAll(failure);
    } catch (...) {
      failure = std::current_exception();
    }
    runs_.Close(std::move(failure));
  }

  // The runs of FIRST_, then those the cut finds; FAILURE gets what the cut raised, after which
  // the last run known goes to the end.
  void CutAll(std::exception_ptr& failure) {
    for (std::size_t i = 0; i + 1 < first_.size(); ++i) {
      runs_.Post(TRun{first_[i], first_[i + 1], false, {}});
    }
    for (TStart start = first_.back();;) {
      TStart next{};
      bool more = false;
      try {
        more = cut_(next);
      } catch (...) {
        failure = std::current_exception();
      }
      runs_.Post(TRun{start, next, !more, {}});
      if (!more) return;
      start = next;
    }
  }

  // A thread that makes runs: the first run not begun yet whenever the hand-over is less than
  // AHEAD runs behind, until every run has been begun or the runs are stopped.
  void Work() noexcept {
    TRun run;
    TRun spare;
    std::size_t ticket = 0;
    while (runs_.Claim(1, run, ticket, &spare)) {
      run.Output = std::move(spare.Output);
      std::exception_ptr failure;
      try {
        make_(run.Start, run.Last ? nullptr : &run.Next, run.Output);
      } catch (...) {
        failure = std::current_exception();
      }
      runs_.Fill(ticket, std::move(run), std::move(failure));
    }
  }

  const TCut cut_;    // the cutting thread's only
  const TMake make_;  // shared by the threads that make runs
  const std::vector<TStart> first_;
  TBoundedQueue<TRun> runs_;  // bounded by AHEAD runs begun and not handed over
  std::vector<std::thread> threads_;
};

}  // namespace norvex::detail
