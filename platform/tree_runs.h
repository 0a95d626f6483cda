// SPDX-License-Identifier: MIT
#pragma once
// A pass over a tree in document order on several threads, for the passes that only read the
// tree and write its nodes in order (the program's dump, the writer): the nodes are cut into
// runs of about so many bytes of output (TRunCutter), the runs are made on threads and handed
// over in order (RunInOrder, through TOrderedRuns). What differs between the passes is a TPass:
//
//   using TNode    the tree's node: NextSibling() and ParentNode(), null past the ends.
//   using TStart   where a run begins, and the pass's state there: copyable, with members
//                  `const TNode* Node` and `std::size_t Depth` (below the top) and what else
//                  the pass needs to begin there; value-initialised, a start that is none.
//   using TResult  a run's output: default-constructible, moves without raising.
//   TNodeStep<TNode> Step(TStart& at, TLookAhead& ahead) const
//                  on the cutting thread, for the node AT.Node: about how many bytes its output
//                  takes, and the node the pass goes down to from it (null when it does not go
//                  down); may change AT's state as the pass changes it at that node. Brings the
//                  memory ahead of the walk into the cache with AHEAD.Near.
//   void Enter(TStart& at) const   before the walk goes down from AT.Node to that node.
//   void Leave(TStart& at) const   after the walk has left an element: AT.Depth is already
//                  its parent's.
//   void Make(const TStart& start, const TNode* stop, TResult& result) const
//                  on any of the threads, several at once: the output of the nodes from START
//                  up to STOP (null: to the end of the tree) into RESULT, which holds an earlier
//                  run's output for its memory. What it raises comes out after what it made.
//   void Hand(TResult& result)     on the calling thread, the runs' output in order.
//   void Whole()                   on the calling thread, the pass over the whole tree at once.
//
// Not part of the public interface; header-only, so that the writer's library and the
// program's share it without exporting anything.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

#include "platform/look_ahead.h"
#include "platform/ordered_runs.h"

namespace norvex::detail {

// What a pass's Step says about one node.
template <class TNode>
struct TNodeStep {
  std::size_t Bytes;   // about how many bytes of output the node takes
  const TNode* Child;  // the node the pass goes down to, null when it does not go down
};

// The node that follows NODE in document order within TOP when the walk does not go down from
// NODE: its next sibling, or that of its nearest ancestor below TOP that has one, with LEAVE()
// called for each element left on the way. Null after TOP's last node.
template <class TNode, class TLeave>
const TNode* NextAfter(const TNode* top, const TNode* node, TLeave&& leave) {
  for (; node != top; node = node->ParentNode()) {
    if (const TNode* next = node->NextSibling()) return next;
    leave();
  }
  return nullptr;
}

// Cuts a pass's order below the top into runs of about RUNBYTES of output, one run at a time,
// keeping the pass's state at each node as the pass itself would change it, without writing.
template <class TPass>
class TRunCutter {
 public:
  using TNode = typename TPass::TNode;
  using TStart = typename TPass::TStart;

  // TOP: the start of the first run, at the top of the tree.
  TRunCutter(const TPass& pass, const TStart& top, std::size_t runBytes) noexcept
      : pass_(pass), top_(top.Node), at_(top), runBytes_(std::max<std::size_t>(runBytes, 1)) {}

  // The start of the next run after the current one; false when the current one is the last.
  bool Next(TStart& start) {
    std::size_t bytes = 0;
    while (at_.Node) {
      const TNodeStep<TNode> step = pass_.Step(at_, ahead_);
      bytes += step.Bytes;
      if (step.Child) {
        pass_.Enter(at_);
        ++at_.Depth;
        at_.Node = step.Child;
      } else {
        at_.Node = NextAfter(top_, at_.Node, [this] {
          --at_.Depth;
          pass_.Leave(at_);
        });
      }
      if (at_.Node && bytes >= runBytes_) {
        start = at_;
        return true;
      }
    }
    return false;
  }

 private:
  const TPass& pass_;
  const TNode* const top_;
  TStart at_;  // the next node to cut, and the pass's state there
  const std::size_t runBytes_;
  TLookAhead ahead_;
};

// Runs PASS over the tree below TOP (the start of the first run) on up to THREADS threads
// besides the calling one, in runs of about RUNBYTES, the threads at most two runs each ahead of
// the hand-over: the same output in the same order as PASS.Whole(). A tree of one or two runs,
// or one for which no thread can be started, is PASS.Whole() on the calling thread. Whatever the
// cut or a run raises comes out after the output before it: a failure of the cut after every run
// cut before it, the last of them made to the end of the tree.
template <class TPass>
void RunInOrder(TPass& pass, const typename TPass::TStart& top, unsigned threads,
                std::size_t runBytes) {
  using TStart = typename TPass::TStart;
  using TResult = typename TPass::TResult;
  TRunCutter<TPass> cutter(pass, top, runBytes);
  // The first two runs are cut here: a tree with fewer is made here alone, without threads.
  std::vector<TStart> first{top};
  std::exception_ptr cutFailure;
  try {
    for (TStart start{}; first.size() < 3 && cutter.Next(start);) first.push_back(start);
  } catch (...) {
    cutFailure = std::current_exception();
  }
  if (first.size() < 3) {
    pass.Whole();
    if (cutFailure) std::rethrow_exception(cutFailure);
    return;
  }
  TOrderedRuns<TStart, TResult> runs(
      std::move(first), [&cutter](TStart& next) { return cutter.Next(next); },
      [&pass](const TStart& start, const TStart* next, TResult& result) {
        pass.Make(start, next ? next->Node : nullptr, result);
      },
      2 * static_cast<std::size_t>(threads));
  if (!runs.Start(threads)) {
    pass.Whole();
    return;
  }
  runs.HandOver([&pass](TResult& result) { pass.Hand(result); });
  runs.Stop();
}

}  // namespace norvex::detail
