// SPDX-License-Identifier: MIT
#include "app/parallel_dump.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <norvex/app/dump.h>
#include <norvex/platform/buffered_sink.h>
#include "app/dump_line.h"

namespace norvex::driver {
namespace {

using detail::AppendLine;
using detail::kIndentStep;
using detail::TLineBuffer;
using detail::TNodeView;

// Where a run of the dump begins: its first node and that node's depth below the top.
struct TRunStart {
  const TDOMNode* Node;
  std::size_t Depth;
};

// The node that follows CURRENT in the dump's order within TOP, given CHILD, the node the
// dump goes down to from CURRENT (null when it does not); DEPTH goes from CURRENT's depth to
// the next node's. Null after the last node.
const TDOMNode* NextInOrder(const TDOMNode* top, const TDOMNode* current, const TDOMNode* child,
                            std::size_t& depth) noexcept {
  if (child) {
    ++depth;
    return child;
  }
  for (const TDOMNode* node = current; node != top; node = node->ParentNode(), --depth) {
    if (const TDOMNode* next = node->NextSibling()) return next;
  }
  return nullptr;
}

// The node the dump goes down to from NODE, as AppendLine returns it.
const TDOMNode* DumpChild(const TNodeView& view) {
  return view.HeldText() ? nullptr : view.FirstChild();
}

// About how many bytes the lines of NODE take at DEPTH: the indentation, the value or the
// held text, and a guess for the rest. Only for cutting the runs; attributes are left out,
// since reading each map costs the cut more than the guess is worth.
std::size_t LineBytes(const TNodeView& view, std::size_t depth, std::size_t prefix) {
  std::size_t bytes = prefix + depth * kIndentStep.size() + 32;
  view.Value([&bytes](std::string_view value) { bytes += value.size(); });
  if (const auto held = view.HeldText()) {
    bytes += prefix + depth * kIndentStep.size() + 16 + held->size();
  }
  return bytes;
}

// Cuts the dump's order below TOP into runs of about CHUNKBYTES of lines, one run at a time.
class TCutter {
 public:
  TCutter(const TDOMNode* top, std::size_t prefix, std::size_t chunkBytes) noexcept
      : top_(top), node_(top), prefix_(prefix), chunkBytes_(chunkBytes) {}

  // The start of the next run after the current one; false when the current one is the last.
  bool Next(TRunStart& start) {
    std::size_t bytes = 0;
    while (node_) {
      // Nodes read in one go lie in memory in the dump's order, a few hundred bytes apart: a
      // look ahead hides most of the wait for the next ones.
      __builtin_prefetch(reinterpret_cast<const char*>(node_) + kAhead);
      __builtin_prefetch(reinterpret_cast<const char*>(node_) + kAhead + 512);
      const TNodeView view(*node_);
      bytes += LineBytes(view, depth_, prefix_);
      node_ = NextInOrder(top_, node_, DumpChild(view), depth_);
      if (node_ && bytes >= chunkBytes_) {
        start = {node_, depth_};
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::size_t kAhead = 4096;
  const TDOMNode* top_;
  const TDOMNode* node_;
  std::size_t depth_ = 0;
  const std::size_t prefix_;
  const std::size_t chunkBytes_;
};

// Writes the lines of the nodes from START up to STOP (null: to the end of TOP) to OUT, as
// DumpNode writes them.
void DumpRun(const TDOMNode* top, TRunStart start, const TDOMNode* stop, std::string_view prefix,
             TTextSink& out) {
  std::string indent(prefix);
  for (std::size_t i = 0; i < start.Depth; ++i) indent.append(kIndentStep);
  TSinkBuffer output(out);
  TLineBuffer buffer(output);
  std::size_t depth = start.Depth;
  for (const TDOMNode* node = start.Node; node != stop;) {
    buffer.append(indent);
    const TDOMNode* child = AppendLine(buffer, *node, indent);
    std::size_t next = depth;
    node = NextInOrder(top, node, child, next);
    if (next > depth) {
      indent.append(kIndentStep);
    } else {
      indent.resize(indent.size() - (depth - next) * kIndentStep.size());
    }
    depth = next;
  }
  buffer.Flush();
}

// The runs, the thread that cuts them, the threads that make their lines and the order in
// which they are handed over.
class TRunQueue {
 public:
  // FIRST: the runs the caller cut already (at least two), CUTTER where it stopped.
  TRunQueue(const TDOMNode* top, std::vector<TRunStart> first, const TCutter& cutter,
            std::string_view prefix, std::size_t ahead)
      : top_(top),
        cutter_(cutter),
        prefix_(prefix),
        ahead_(ahead),
        starts_(std::move(first)),
        runs_(starts_.size()) {}
  ~TRunQueue() { Stop(); }
  TRunQueue(const TRunQueue&) = delete;
  TRunQueue& operator=(const TRunQueue&) = delete;

  // Starts the cutting thread and up to COUNT threads for the runs; false when not even one
  // of each could be started (nothing was made then).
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

  // Hands the runs to OUT in order as they are made; raises what a thread raised.
  void HandOver(TTextSink& out) {
    for (std::size_t i = 0;; ++i) {
      std::string text;
      {
        std::unique_lock<std::mutex> guard(lock_);
        made_.wait(guard, [&] { return (i < runs_.size() && runs_[i].Made) || AllCut(i); });
        if (i == runs_.size()) break;
        if (runs_[i].Failure) std::rethrow_exception(runs_[i].Failure);
        text = std::move(runs_[i].Text);
      }
      out.Write(text);
      text.clear();
      {
        std::lock_guard<std::mutex> guard(lock_);
        handed_ = i + 1;
        spare_.push_back(std::move(text));
      }
      space_.notify_all();
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (cutFailure_) std::rethrow_exception(cutFailure_);
  }

  // Ends the threads: the runs not begun are not made.
  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopped_ = true;
    }
    space_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  struct TRun {
    std::string Text;
    bool Made = false;
    std::exception_ptr Failure;
  };

  // True when the cut is over and run I is past the last (called with the lock held).
  bool AllCut(std::size_t i) const noexcept { return cutDone_ && i >= starts_.size(); }

  void Cut() noexcept {
    for (;;) {
      TRunStart start{};
      bool more = false;
      std::exception_ptr failure;
      try {
        more = cutter_.Next(start);
      } catch (...) {
        // The run that reaches the failing node raises there too, as the dump does.
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (more) {
          starts_.push_back(start);
          runs_.emplace_back();
        } else {
          cutDone_ = true;
          cutFailure_ = failure;
        }
        if (stopped_) return;
      }
      space_.notify_all();
      made_.notify_all();
      if (!more) return;
    }
  }

  void Work() noexcept {
    // The memory of a run's text is used again for later runs: fresh memory for each of them
    // would cost the kernel more than making their lines.
    TStringSink text;
    for (;;) {
      std::size_t i;
      TRunStart start{};
      const TDOMNode* stop = nullptr;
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
        stop = i + 1 < starts_.size() ? starts_[i + 1].Node : nullptr;
        if (!spare_.empty()) {
          text.Text = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      std::exception_ptr failure;
      try {
        DumpRun(top_, start, stop, prefix_, text);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        runs_[i].Text = std::move(text.Text);
        text.Text = std::string();
        runs_[i].Failure = failure;
        runs_[i].Made = true;
      }
      made_.notify_all();
    }
  }

  const TDOMNode* top_;
  TCutter cutter_;  // the cutting thread's only
  const std::string_view prefix_;
  const std::size_t ahead_;  // how many runs the threads may be ahead of the handed-over ones
  std::mutex lock_;
  std::condition_variable made_;
  std::condition_variable space_;
  std::vector<TRunStart> starts_;
  std::vector<TRun> runs_;          // one for each start
  std::vector<std::string> spare_;  // texts handed over, empty, with their memory
  std::size_t next_ = 0;            // the next run to begin
  std::size_t handed_ = 0;          // the runs handed over
  bool cutDone_ = false;
  std::exception_ptr cutFailure_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void DumpInParallel(const TDOMNode* node, std::string_view prefix, TTextSink& out, unsigned threads,
                    std::size_t chunkBytes) {
  if (threads == 0 || !node || node->NextSibling()) {
    DumpNode(node, prefix, out);
    return;
  }
  // The first two runs are cut here: a tree with fewer is dumped here alone, without threads.
  TCutter cutter(node, prefix.size(), std::max<std::size_t>(chunkBytes, 1));
  std::vector<TRunStart> first{{node, 0}};
  for (TRunStart start{}; first.size() < 3 && cutter.Next(start);) first.push_back(start);
  if (first.size() < 3) {
    DumpNode(node, prefix, out);
    return;
  }
  TRunQueue queue(node, std::move(first), cutter, prefix, 2 * static_cast<std::size_t>(threads));
  if (!queue.Start(threads)) {
    DumpNode(node, prefix, out);
    return;
  }
  queue.HandOver(out);
  queue.Stop();
}

unsigned DumpThreads() noexcept {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 2 ? 0 : std::min(processors - 2, 4u);
}

}  // namespace norvex::driver
