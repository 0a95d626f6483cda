// SPDX-License-Identifier: MIT
// Where a node was read: the record the reader gave it (or that follows from what its holder
// keeps, for a text made of a held one), an offset into the input the document keeps, turned
// into a line and a position through the index of the input's line feeds.

#include <norvex/reader/reader.h>
#include "dom/tree_builder.h"

namespace norvex {

std::optional<TSourcePosition> SourcePosition(const TDOMNode& node) {
  const detail::TNodeStore* store = nullptr;
  const std::optional<std::uint64_t> offset = detail::TTreeBuilder::ReadOffset(node, store);
  if (!offset) return std::nullopt;
  // The line feeds before the offset give the line; the last of them, where the line begins.
  std::uint64_t lineStart = 0;
  const std::uint64_t before = store->FeedsBefore(*offset, lineStart);
  return TSourcePosition{before + 1, *offset - lineStart + 1};
}

}  // namespace norvex
