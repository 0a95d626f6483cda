// SPDX-License-Identifier: MIT
#pragma once
// The structure dump: one line per node, in document order, nesting shown by indentation.

#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>
#include <norvex/platform/text_sink.h>

namespace norvex {

// The display names of the node type codes 1 to 12 ("Element" .. "Notation").
NORVEX_API std::string_view NodeTypeName(std::int32_t nodeType) noexcept;

// Writes the line of NODE, then the lines of its descendants and of the siblings that follow
// it, each ended with CR LF, to OUT. PREFIX starts every line of NODE's level; each level of
// nesting adds two spaces. Walks the tree without recursion.
NORVEX_API void DumpNode(const TDOMNode* node, std::string_view prefix, TTextSink& out);

}  // namespace norvex
