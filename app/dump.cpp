// SPDX-License-Identifier: MIT
#include <norvex/app/dump.h>

#include <string>

#include <norvex/dom/node.h>
#include <norvex/dom/tree_walker.h>
#include <norvex/platform/buffered_sink.h>
#include "app/dump_line.h"

namespace norvex {
namespace {

using detail::AppendLine;
using detail::kIndentStep;
using detail::TLineBuffer;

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
  detail::TLookAhead ahead;
  // The siblings of the starting node are dumped too, each with its subtree, but nothing
  // above its level.
  for (const TDOMNode* top = node; top; top = top->NextSibling()) {
    TDOMConstTreeWalker::Walk(
        top,
        [&](const TDOMNode* current) {
          buffer.append(indent);
          // The walk goes down to the child that AppendLine found (none for a held text).
          const TDOMNode* child = AppendLine(buffer, *current, indent, ahead);
          if (child) indent.append(kIndentStep);
          return child;
        },
        [&indent](const TDOMNode*) { indent.resize(indent.size() - kIndentStep.size()); });
  }
  buffer.Flush();
}

}  // namespace norvex
