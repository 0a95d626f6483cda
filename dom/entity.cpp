// SPDX-License-Identifier: MIT
#include <norvex/dom/entity.h>

#include "dom/node_access.h"

namespace norvex {

TDOMEntity::TDOMEntity(TDOMDocument* ownerDocument) : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_NODE);
}

TDOMEntityReference::TDOMEntityReference(TDOMDocument* ownerDocument)
    : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_REFERENCE_NODE);
}

TDOMNode* TDOMEntityReference::CloneNode(bool deep, TDOMDocument* cloneOwner) {
  auto* copy = detail::NodeAccess::New<TDOMEntityReference>(cloneOwner);
  try {
    copy->name_.Assign(NodeName());
    if (deep) CloneChildrenInto(copy, cloneOwner);
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex
