// SPDX-License-Identifier: MIT
// The writer's pass over an element's subtree on several threads: the subtree in the writer's
// order cut into runs, each run written on a binding of its own from the state the writer on
// one thread would have at its first node, the runs handed to the calling binding in order.
#include <algorithm>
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
#include "platform/ordered_runs.h"
#include "writer/writer_core.h"

namespace norvex::writer {
namespace {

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

// Cuts the writer's order below TOP into runs of about RUNBYTES, one run at a time, keeping
// the state the writer would have (as WriteElement's walk changes it, without writing).
class TCutter {
 public:
  // RUNBYTES: about how many bytes of markup a run holds (a guess from the indentation and the
  // texts).
  TCutter(const TDOMNode* top, std::size_t indent, bool inTextContent,
          std::size_t runBytes) noexcept
      : top_(top), indent_(indent), runBytes_(std::max<std::size_t>(runBytes, 1)) {
    at_.Node = top;
    at_.InTextContent = inTextContent;
  }

  bool Next(TRunStart& start) {
    std::size_t bytes = 0;
    while (at_.Node) {
      const TDOMNode* node = at_.Node;
      const std::size_t indent = indent_ + at_.Depth * kIndentStep.size();
      if (IsTextClass(node)) at_.InTextContent = true;
      if (node->NodeType() == ELEMENT_NODE) {
        const TNodeView view(*node);
        const std::int32_t attributes = view.AttributeCount();
        ahead_.Near(node, attributes >= kManyAttributes);
        const auto held = view.HeldText();
        const TDOMNode* first = held ? nullptr : view.FirstChild();
        bytes +=
            2 * indent + 48 + (held ? held->size() : 0) + 24 * static_cast<std::size_t>(attributes);
        if (first) {
          if (at_.InTextContent && at_.TextFrom == kNone) at_.TextFrom = at_.Depth;
          ++at_.Depth;
          at_.Node = first;
          if (bytes >= runBytes_) return Cut(start);
          continue;
        }
      } else {
        ahead_.Near(node, false);
        bytes += indent + 16;
        TNodeView(*node).Value([&bytes](std::string_view value) { bytes += value.size(); });
      }
      Climb();
      if (at_.Node && bytes >= runBytes_) return Cut(start);
    }
    return false;
  }

 private:
  bool Cut(TRunStart& start) noexcept {
    start = at_;
    return true;
  }

  // From a node the walk does not go down into to the next one, leaving the elements that end
  // on the way; none after the top element's end.
  void Climb() {
    const TDOMNode* node = at_.Node;
    at_.Node = nullptr;
    while (node != top_) {
      if (const TDOMNode* next = node->NextSibling()) {
        at_.Node = next;
        return;
      }
      node = node->ParentNode();
      --at_.Depth;
      at_.InTextContent = at_.TextFrom <= at_.Depth;
      if (at_.TextFrom == at_.Depth) at_.TextFrom = kNone;
    }
  }

  const TDOMNode* top_;
  const std::size_t indent_;  // the indentation of the top element
  const std::size_t runBytes_;
  TRunStart at_;
  norvex::detail::TLookAhead ahead_;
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

// Writes the run from START up to STOP (null: to the end of TOP) on the current binding, as
// WriteElement(TOP) writes that part of the subtree: from the state at START, with the end
// tags of the elements that end before STOP.
void WriteRun(const TDOMNode* top, const TRunStart& start, const TDOMNode* stop,
              std::string_view topIndent) {
  TWriterState& state = WriterState();
  state.Indent.assign(topIndent);
  for (std::size_t i = 0; i < start.Depth; ++i) state.Indent.append(kIndentStep);
  state.InTextContent = start.InTextContent;
  // The open elements are the node's ancestors up to the top element.
  std::vector<TOpenElement> open(start.Depth);
  const TDOMNode* ancestor = start.Node->ParentNode();
  for (std::size_t i = start.Depth; i-- > 0; ancestor = ancestor->ParentNode()) {
    open[i] = {ancestor, start.TextFrom <= i};
  }
  WriteFrom(top, start.Node, stop, open);
}

}  // namespace

void WriteElementInParallel(const TDOMNode* element, unsigned threads, std::size_t runBytes) {
  TOutputBinding* const binding = norvex::writer::detail::CurrentBinding;
  TTextSink* const lines = binding ? binding->StubLines() : nullptr;
  if (threads == 0 || !lines) {
    WriteElement(element);
    return;
  }
  const TWriterState& state = WriterState();
  const std::string topIndent = state.Indent;
  TCutter cutter(element, topIndent.size(), state.InTextContent, runBytes);
  // The first two runs are cut here: a subtree with fewer is written here alone.
  std::vector<TRunStart> first(1);
  first[0].Node = element;
  first[0].InTextContent = state.InTextContent;
  for (TRunStart start; first.size() < 3 && cutter.Next(start);) first.push_back(start);
  if (first.size() < 3) {
    WriteElement(element);
    return;
  }
  norvex::detail::TOrderedRuns<TRunStart, TRunOutput> runs(
      std::move(first), [&cutter](TRunStart& next) { return cutter.Next(next); },
      [element, &topIndent](const TRunStart& start, const TRunStart* next, TRunOutput& output) {
        output.Bytes.clear();
        output.Lines.clear();
        TRunSink sink(output);
        TRunLines runLines(output, sink);
        TOutputBinding runBinding(sink);
        runBinding.SetStubLines(&runLines);
        try {
          WriteRun(element, start, next ? next->Node : nullptr, topIndent);
        } catch (...) {
          // What the run wrote before the failure is handed over before the failure comes out,
          // as the write on one thread has it in its output.
          runBinding.Finish();
          sink.Flush();
          throw;
        }
        runBinding.Finish();
        sink.Flush();
      },
      2 * static_cast<std::size_t>(threads));
  if (!runs.Start(threads)) {
    WriteElement(element);
    return;
  }
  runs.HandOver([lines](TRunOutput& output) {
    const std::string_view bytes = output.Bytes;
    std::size_t at = 0;
    for (const TRunOutput::TLine& line : output.Lines) {
      Emit(bytes.substr(at, line.At - at));
      at = line.At;
      lines->Write(line.Text);
    }
    Emit(bytes.substr(at));
  });
  runs.Stop();
}

}  // namespace norvex::writer
