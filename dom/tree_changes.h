// SPDX-License-Identifier: MIT
#pragma once
// The count of changes to a document's trees, which node lists compare with the count they
// saw to tell whether a remembered position still holds. Every change that can move a node in
// or out of a list (a child added, moved or removed, a node renamed, an attribute's value set)
// counts one. Nodes without a document count in one counter of the process. Not part of the
// public interface.

#include <cstdint>

#include <norvex/dom/document.h>
#include <norvex/dom/node.h>

namespace norvex::detail {

struct TTreeChanges {
  // Counts a change to the tree that NODE stands in (or would stand in).
  static void Note(const TDOMNode* node) noexcept;
  // The document whose counter counts NODE's changes (null for the counter of the nodes
  // without one), and its count now.
  struct TCount {
    const TDOMDocument* document;
    std::uint64_t changes;
  };
  static TCount Read(const TDOMNode* node) noexcept;
};

}  // namespace norvex::detail
