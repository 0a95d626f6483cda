// SPDX-License-Identifier: MIT
#include "app/parallel_dump.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <norvex/app/dump.h>
#include <norvex/platform/buffered_sink.h>
#include "app/dump_line.h"
#include "platform/look_ahead.h"
#include "platform/tree_runs.h"

namespace norvex::driver {
namespace {

using detail::AppendLine;
using detail::kIndentStep;
using detail::TLineBuffer;
using detail::TNodeView;

// About how many bytes the lines of NODE take at DEPTH: the indentation, the value or the
// held text HELD, and a guess for the rest and for each attribute. Only for cutting the runs.
std::size_t LineBytes(const TNodeView& view, std::int32_t attributes,
                      const std::optional<std::string_view>& held, std::size_t depth,
                      std::size_t prefix) {
  std::size_t bytes = prefix + depth * kIndentStep.size() + 32;
  view.Value([&bytes](std::string_view value) { bytes += value.size(); });
  if (held) bytes += prefix + depth * kIndentStep.size() + 16 + held->size();
  return bytes + 24 * static_cast<std::size_t>(attributes);
}

// The dump as a pass on several threads (platform/tree_runs.h): the lines of each run are made
// into a string of their own and written to OUT in order.
class TDumpPass {
 public:
  using TNode = TDOMNode;
  // Where a run of the dump begins: its first node and that node's depth below the top.
  struct TStart {
    const TDOMNode* Node = nullptr;
    std::size_t Depth = 0;
  };
  // Each run's text keeps the memory of the runs handed over before it: fresh memory for each
  // of them would cost the kernel more than making their lines.
  using TResult = std::string;

  TDumpPass(const TDOMNode* top, std::string_view prefix, TTextSink& out) noexcept
      : top_(top), prefix_(prefix), out_(out) {}

  detail::TNodeStep<TDOMNode> Step(TStart& at, detail::TLookAhead& ahead) const {
    const TNodeView view(*at.Node);
    const std::int32_t attributes = view.AttributeCount();
    ahead.Near(at.Node, attributes >= detail::kManyAttributes);
    // Asked once: the dump goes down to the first child, as AppendLine does, unless the node
    // holds its text (which has no children).
    const auto held = view.HeldText();
    const std::size_t bytes = LineBytes(view, attributes, held, at.Depth, prefix_.size());
    return {bytes, held ? nullptr : view.FirstChild()};
  }
  void Enter(TStart&) const noexcept {}
  void Leave(TStart&) const noexcept {}

  void Make(const TStart& start, const TDOMNode* stop, std::string& text) const {
    TStringSink sink;
    sink.Text = std::move(text);
    sink.Text.clear();
    try {
      DumpRun(start, stop, sink);
    } catch (...) {
      text = std::move(sink.Text);
      throw;
    }
    text = std::move(sink.Text);
  }

  void Hand(std::string& text) { out_.Write(text); }
  void Whole() { DumpNode(top_, prefix_, out_); }

 private:
  // Writes the lines of the nodes from START up to STOP (null: to the end of the top) to OUT,
  // as DumpNode writes them.
  void DumpRun(const TStart& start, const TDOMNode* stop, TTextSink& out) const {
    std::string indent(prefix_);
    for (std::size_t i = 0; i < start.Depth; ++i) indent.append(kIndentStep);
    TSinkBuffer output(out);
    TLineBuffer buffer(output);
    detail::TLookAhead ahead;
    for (const TDOMNode* node = start.Node; node != stop;) {
      buffer.append(indent);
      if (const TDOMNode* child = AppendLine(buffer, *node, indent, ahead)) {
        indent.append(kIndentStep);
        node = child;
      } else {
        node = detail::NextAfter(top_, node,
                                 [&indent] { indent.resize(indent.size() - kIndentStep.size()); });
      }
    }
    buffer.Flush();
  }

  const TDOMNode* const top_;
  const std::string_view prefix_;
  TTextSink& out_;
};

}  // namespace

void DumpInParallel(const TDOMNode* node, std::string_view prefix, TTextSink& out, unsigned threads,
                    std::size_t chunkBytes) {
  if (threads == 0 || !node || node->NextSibling()) {
    DumpNode(node, prefix, out);
    return;
  }
  TDumpPass pass(node, prefix, out);
  detail::RunInOrder(pass, TDumpPass::TStart{node, 0}, threads, chunkBytes);
}

unsigned PassThreads(unsigned idle) noexcept { return idle <= 1 ? 0 : std::min(idle - 1, 4u); }
}  // namespace norvex::driver
