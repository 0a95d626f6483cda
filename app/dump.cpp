// SPDX-License-Identifier: MIT
#include <norvex/app/dump.h>

#include <string>

#include <norvex/dom/node.h>
#include <norvex/dom/tree_walker.h>
#include <norvex/platform/buffered_sink.h>
#include "dom/node_view.h"

namespace norvex {
namespace {

constexpr std::string_view kNodeTypeNames[] = {"Element",
                                               "Attribute",
                                               "Text",
                                               "CDATA section",
                                               "Entity reference",
                                               "Entity",
                                               "Processing instruction",
                                               "Comment",
                                               "Document",
                                               "Document type",
                                               "Document fragment",
                                               "Notation"};

constexpr std::string_view kIndentStep = "  ";
// The dump's way into its buffer: appends, which can be chained.
class TLineBuffer {
 public:
  explicit TLineBuffer(TBufferedSink& out) noexcept : cursor_(out) {}
  TLineBuffer& append(std::string_view text) {
    cursor_.Append(text);
    return *this;
  }
  void Flush() { cursor_.Flush(); }

 private:
  TSinkCursor cursor_;
};

// Appends the line of NODE, whose indentation INDENT is in LINE already, and returns its first
// child. A text child that the node holds as a value gets its line here.
const TDOMNode* AppendLine(TLineBuffer& line, const TDOMNode& node, std::string_view indent) {
  const detail::TNodeView view(node);
  line.append(NodeTypeName(node.NodeType()));
  const std::string_view name = node.NodeName();
  if (name.empty() || name.front() != '#') {
    line.append(" \"").append(name).append("\"");
  }
  // GetNodeValue has no side effects, so reading it once is the same as reading it twice.
  view.Value([&line](std::string_view value) {
    if (!value.empty()) line.append(" \"").append(value).append("\"");
  });
  if (view.AttributeCount() >= 1) {
    line.append(",");
    view.ForEachAttribute([&line](const auto& attribute) {
      line.append(" ").append(attribute.Name()).append(" = \"");
      attribute.Value([&line](std::string_view value) { line.append(value); });
      line.append("\"");
    });
  }
  line.append("\r\n");
  if (const auto held = view.HeldText()) {
    line.append(indent).append(kIndentStep).append(NodeTypeName(TEXT_NODE));
    if (!held->empty()) line.append(" \"").append(*held).append("\"");
    line.append("\r\n");
    return nullptr;  // the text has no children
  }
  return view.FirstChild();
}

}  // namespace

std::string_view NodeTypeName(std::int32_t nodeType) noexcept {
  if (nodeType < 1 || nodeType > 12) return {};
  return kNodeTypeNames[nodeType - 1];
}

void DumpNode(const TDOMNode* node, std::string_view prefix, TTextSink& out) {
  std::string indent(prefix);
  // A buffer of the dump's own, even in front of a buffering sink: nothing else can append to
  // it while the dump's cursor is open, and bytes not handed over when an exception leaves the
  // dump are dropped.
  TSinkBuffer output(out);
  TLineBuffer buffer(output);
  // The siblings of the starting node are dumped too, each with its subtree, but nothing
  // above its level.
  for (const TDOMNode* top = node; top; top = top->NextSibling()) {
    TDOMConstTreeWalker::Walk(
        top,
        [&](const TDOMNode* current) {
          buffer.append(indent);
          // The walk goes down to the child that AppendLine found (none for a held text).
          const TDOMNode* child = AppendLine(buffer, *current, indent);
          if (child) indent.append(kIndentStep);
          return child;
        },
        [&indent](const TDOMNode*) { indent.resize(indent.size() - kIndentStep.size()); });
  }
  buffer.Flush();
}

}  // namespace norvex
