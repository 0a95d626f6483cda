// SPDX-License-Identifier: MIT
#include <norvex/dom/document_fragment.h>

#include "dom/node_access.h"

namespace norvex {

// Makes fragments, parentless holders of child nodes with a fixed name, either for a document or
// directly on a store, and clones them.
TDOMDocumentFragment::TDOMDocumentFragment(TDOMDocument* ownerDocument)
    : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(DOCUMENT_FRAGMENT_NODE);
  name_.AssignBorrowed("#document-fragment");  // a literal: lives as long as the program
}

TDOMDocumentFragment::TDOMDocumentFragment(detail::TNodeStoreRef owner) noexcept
    : TDOMNode_WithChildren(owner) {
  SetNodeType(DOCUMENT_FRAGMENT_NODE);
  name_.AssignBorrowed("#document-fragment");
}

TDOMNode* TDOMDocumentFragment::CloneNode(bool deep, TDOMDocument* cloneOwner) {
  auto* copy = detail::NodeAccess::New<TDOMDocumentFragment>(cloneOwner);
  try {
    // A shallow clone is an empty fragment.
    if (deep) CloneChildrenInto(copy, cloneOwner);
  } catch (...) {
    // Nobody else holds the unfinished copy yet.
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex
