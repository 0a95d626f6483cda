// SPDX-License-Identifier: MIT
#include <norvex/dom/entity.h>

namespace norvex {

// Constructs entity and entity reference nodes, which can both hold children and differ here in
// their node type.
TDOMEntity::TDOMEntity(TDOMDocument* ownerDocument) : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_NODE);
}

TDOMEntityReference::TDOMEntityReference(TDOMDocument* ownerDocument)
    : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_REFERENCE_NODE);
}

}  // namespace norvex
