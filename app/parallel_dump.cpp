// SPDX-License-Identifier: MIT
#include "app/parallel_dump.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <norvex/app/dump.h>
#include <norvex/platform/buffered_sink.h>
#include "app/dump_line.h"
#include "platform/look_ahead.h"
#include "platform/ordered_runs.h"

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
// held text, and a guess for the rest and for each attribute. Only for cutting the runs.
std::size_t LineBytes(const TNodeView& view, std::int32_t attributes, std::size_t depth,
                      std::size_t prefix) {
  std::size_t bytes = prefix + depth * kIndentStep.size() + 32;
  view.Value([&bytes](std::string_view value) { bytes += value.size(); });
  if (const auto held = view.HeldText()) {
    bytes += prefix + depth * kIndentStep.size() + 16 + held->size();
  }
  return bytes + 24 * static_cast<std::size_t>(attributes);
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
      const TNodeView view(*node_);
      const std::int32_t attributes = view.AttributeCount();
      ahead_.Near(node_, attributes >= detail::kManyAttributes);
      bytes += LineBytes(view, attributes, depth_, prefix_);
      node_ = NextInOrder(top_, node_, DumpChild(view), depth_);
      if (node_ && bytes >= chunkBytes_) {
        start = {node_, depth_};
        return true;
      }
    }
    return false;
  }

 private:
  detail::TLookAhead ahead_;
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
  detail::TLookAhead ahead;
  for (const TDOMNode* node = start.Node; node != stop;) {
    buffer.append(indent);
    const TDOMNode* child = AppendLine(buffer, *node, indent, ahead);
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
  // Each run's text keeps the memory of the runs handed over before it: fresh memory for each
  // of them would cost the kernel more than making their lines.
  detail::TOrderedRuns<TRunStart, std::string> runs(
      std::move(first), [&cutter](TRunStart& next) { return cutter.Next(next); },
      [node, prefix](const TRunStart& start, const TRunStart* next, std::string& text) {
        TStringSink sink;
        sink.Text = std::move(text);
        sink.Text.clear();
        try {
          DumpRun(node, start, next ? next->Node : nullptr, prefix, sink);
        } catch (...) {
          text = std::move(sink.Text);
          throw;
        }
        text = std::move(sink.Text);
      },
      2 * static_cast<std::size_t>(threads));
  if (!runs.Start(threads)) {
    DumpNode(node, prefix, out);
    return;
  }
  runs.HandOver([&out](std::string& text) { out.Write(text); });
  runs.Stop();
}

unsigned PassThreads(unsigned idle) noexcept { return idle <= 1 ? 0 : std::min(idle - 1, 4u); }
}  // namespace norvex::driver
