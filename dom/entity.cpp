// SPDX-License-Identifier: MIT
#include <norvex/dom/entity.h>

#include <norvex/dom/node_store.h>
#include "dom/node_access.h"

namespace norvex {

// Builds entity and entity reference nodes. An entity made on a store signs up with it, so that
// its destructor runs and frees the identifiers, and signs off when destroyed; a reference needs
// neither and can be cloned.
TDOMEntity::TDOMEntity(TDOMDocument* ownerDocument) : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_NODE);
}

TDOMEntity::TDOMEntity(detail::TNodeStoreRef owner) : TDOMNode_WithChildren(owner) {
  SetNodeType(ENTITY_NODE);
  // The identifiers are strings of the heap: the store destroys the node with its document.
  if (owner.store) owner.store->AddOwner(this);
}

TDOMEntity::~TDOMEntity() {
  // Left on the store's list, the node would be destroyed again with its document.
  if (detail::TNodeStore* store = detail::NodeAccess::StoreOf(*this)) store->RemoveOwner(this);
}

TDOMEntityReference::TDOMEntityReference(TDOMDocument* ownerDocument)
    : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_REFERENCE_NODE);
}

TDOMNode* TDOMEntityReference::CloneNode(bool deep, TDOMDocument* cloneOwner) {
  auto* copy = detail::NodeAccess::New<TDOMEntityReference>(cloneOwner);
  try {
    copy->name_.Assign(NodeName(), detail::NodeAccess::StoreOf(*copy));
    // The name is copied in either case, the children only for a deep clone.
    if (deep) CloneChildrenInto(copy, cloneOwner);
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex
