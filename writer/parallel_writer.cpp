// SPDX-License-Identifier: MIT
// The writer's pass over an element's subtree on several threads: the subtree in the writer's
// order cut into runs, each run written on a binding of its own from the state the writer on
// one thread would have at its first node, the runs handed to the calling binding in order.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <norvex/dom/node.h>
#include <norvex/platform/buffered_sink.h>
#include "dom/node_view.h"
#include "platform/look_ahead.h"
#include "platform/tree_runs.h"
#include "writer/writer_core.h"

namespace norvex::writer {
namespace {

using norvex::detail::TLookAhead;
using norvex::detail::TNodeStep;
using norvex::detail::TNodeView;

// The attributes from which an element lies so far from the next node that the cut asks for
// every line up to it (TLookAhead::Near), as the dump's cut does.
constexpr std::int32_t kManyAttributes = 8;

// No open element was opened in text content.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Where a run begins, and the writer's state there: the open elements between the top element
// and the node, and the text-content flag before the node. The elements' flags go from false
// to true down the path (a flag once set holds for the rest of its element), so the depth of
// the first one opened in text content tells them all.
struct TRunStart {
  const TDOMNode* Node = nullptr;
  std::size_t Depth = 0;         // the open elements, the top one included
  std::size_t TextFrom = kNone;  // the first of them opened in text content
  bool InTextContent = false;
};

// One run's markup, and the lines of the kinds that are not written with the number of bytes
// before each.
struct TRunOutput {
  struct TLine {
    std::size_t At;
    std::string Text;
  };
  std::string Bytes;
  std::vector<TLine> Lines;
};

// The sink a run is written into: its bytes go into the run's output, block by block.
class TRunSink final : public TBufferedSink {
 public:
  explicit TRunSink(TRunOutput& output) : TBufferedSink(64 * 1024), output_(output) {}

 private:
  void Drain(std::string_view bytes) override { output_.Bytes.append(bytes); }
  TRunOutput& output_;
};

// Takes a run's stub lines with the number of its bytes written before each.
class TRunLines final : public TTextSink {
 public:
  TRunLines(TRunOutput& output, TRunSink& bytes) noexcept : output_(output), bytes_(bytes) {}
  void Write(std::string_view text) override {
    bytes_.Flush();
    output_.Lines.push_back({output_.Bytes.size(), std::string(text)});
  }

 private:
  TRunOutput& output_;
  TRunSink& bytes_;
};

// The writer as a pass on several threads (platform/tree_runs.h) over the subtree of an
// element: the cut keeps the state the writer would have (as WriteFrom's walk changes it,
// without writing); each run is written into an output of its own, the stub lines among its
// bytes, and handed to the calling binding and its lines in order.
class TWriterPass {
 public:
  using TNode = TDOMNode;
  using TStart = TRunStart;
  using TResult = TRunOutput;

  // ELEMENT is written at the calling binding's indentation TOPINDENT, its stub lines to LINES.
  TWriterPass(const TDOMNode* element, std::string topIndent, TTextSink& lines)
      : element_(element), topIndent_(std::move(topIndent)), lines_(lines) {}

  // About how many bytes of markup a node takes: a guess from the indentation and the texts.
  TNodeStep<TDOMNode> Step(TRunStart& at, TLookAhead& ahead) const {
    const TDOMNode* node = at.Node;
    const std::size_t indent = topIndent_.size() + at.Depth * kIndentStep.size();
    if (IsTextClass(node)) at.InTextContent = true;
    if (node->NodeType() != ELEMENT_NODE) {
      ahead.Near(node, false);
      std::size_t bytes = indent + 16;
      TNodeView(*node).Value([&bytes](std::string_view value) { bytes += value.size(); });
      return {bytes, nullptr};
    }
    const TNodeView view(*node);
    const std::int32_t attributes = view.AttributeCount();
    ahead.Near(node, attributes >= kManyAttributes);
    const auto held = view.HeldText();
    const TDOMNode* first = held ? nullptr : view.FirstChild();
    return {2 * indent + 48 + (held ? held->size() : 0) + 24 * static_cast<std::size_t>(attributes),
            first};
  }
  // The element the walk goes down into is open from here on, in text content when the text
  // before it made it so.
  void Enter(TRunStart& at) const noexcept {
    if (at.InTextContent && at.TextFrom == kNone) at.TextFrom = at.Depth;
  }
  // The flag the element left found on entry is back.
  void Leave(TRunStart& at) const noexcept {
    at.InTextContent = at.TextFrom <= at.Depth;
    if (at.TextFrom == at.Depth) at.TextFrom = kNone;
  }

  void Make(const TRunStart& start, const TDOMNode* stop, TRunOutput& output) const {
    output.Bytes.clear();
    output.Lines.clear();
    TRunSink sink(output);
    TRunLines runLines(output, sink);
    TOutputBinding runBinding(sink);
    runBinding.SetStubLines(&runLines);
    try {
      WriteRun(start, stop);
    } catch (...) {
      // What the run wrote before the failure is handed over before the failure comes out, as
      // the write on one thread has it in its output.
      runBinding.Finish();
      sink.Flush();
      throw;
    }
    runBinding.Finish();
    sink.Flush();
  }

  // The run's bytes to the calling binding, each stub line after the bytes written before it.
  void Hand(TRunOutput& output) {
    const std::string_view bytes = output.Bytes;
    std::size_t at = 0;
    for (const TRunOutput::TLine& line : output.Lines) {
      Emit(bytes.substr(at, line.At - at));
      at = line.At;
      lines_.Write(line.Text);
    }
    Emit(bytes.substr(at));
  }

  void Whole() { WriteElement(element_); }

 private:
  // Writes the run from START up to STOP (null: to the end of the element) on the current
  // binding, as WriteElement writes that part of the subtree: from the state at START, with
  // the end tags of the elements that end before STOP.
  void WriteRun(const TRunStart& start, const TDOMNode* stop) const {
    TWriterState& state = WriterState();
    state.Indent.assign(topIndent_);
    for (std::size_t i = 0; i < start.Depth; ++i) state.Indent.append(kIndentStep);
    state.InTextContent = start.InTextContent;
    // The open elements are the node's ancestors up to the top element.
    std::vector<TOpenElement> open(start.Depth);
    const TDOMNode* ancestor = start.Node->ParentNode();
    for (std::size_t i = start.Depth; i-- > 0; ancestor = ancestor->ParentNode()) {
      open[i] = {ancestor, start.TextFrom <= i};
    }
    WriteFrom(element_, start.Node, stop, open);
  }

  const TDOMNode* const element_;
  const std::string topIndent_;
  TTextSink& lines_;
};

}  // namespace

void WriteElementInParallel(const TDOMNode* element, unsigned threads, std::size_t runBytes) {
  TOutputBinding* const binding = norvex::writer::detail::CurrentBinding;
  TTextSink* const lines = binding ? binding->StubLines() : nullptr;
  if (threads == 0 || !lines) {
    WriteElement(element);
    return;
  }
  const TWriterState& state = WriterState();
  TWriterPass pass(element, state.Indent, *lines);
  TRunStart top;
  top.Node = element;
  top.InTextContent = state.InTextContent;
  norvex::detail::RunInOrder(pass, top, threads, runBytes);
}

}  // namespace norvex::writer
