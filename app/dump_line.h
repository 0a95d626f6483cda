// SPDX-License-Identifier: MIT
#pragma once
// The structure dump's line of one node, shared by DumpNode and the program's dump on several
// threads (app/parallel_dump.h), so that both write the same bytes.

#include <cstdint>
#include <string_view>

#include <norvex/app/dump.h>
#include <norvex/dom/node.h>
#include <norvex/platform/buffered_sink.h>
#include "dom/node_view.h"
#include "platform/look_ahead.h"

namespace norvex::detail {

inline constexpr std::string_view kIndentStep = "  ";
// The attributes from which an element's line brings the memory after it into the cache.
inline constexpr std::int32_t kManyAttributes = 8;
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
// child. A text child that the node holds as a value gets its line here. An element with many
// attributes brings the memory after it into the cache with AHEAD: the entries of its
// attributes lie between it and the next node, a kilobyte or more, where the walk would wait for
// the next nodes' lines. Other nodes lie close enough together (or with their texts between,
// which are read in order) for the processor's own look ahead, which a look ahead of ours
// would only cost instructions.
inline const TDOMNode* AppendLine(TLineBuffer& line, const TDOMNode& node, std::string_view indent,
                                  TLookAhead& ahead) {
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
  const std::int32_t attributes = view.AttributeCount();
  if (attributes >= kManyAttributes) ahead.At(&node);
  if (attributes >= 1) {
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

}  // namespace norvex::detail
