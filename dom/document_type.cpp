// SPDX-License-Identifier: MIT
#include <norvex/dom/document_type.h>

#include <norvex/dom/document.h>
#include "dom/node_access.h"

namespace norvex {

using detail::NodeAccess;

// Ties a document type node to its document and to the entities map it owns. The destructor and
// SetEntities both empty the old map through DetachOwned, which hands the entities over as a list
// for DestroyList.
TDOMDocumentType::TDOMDocumentType(TDOMDocument* ownerDocument) : TDOMNode(ownerDocument) {
  SetNodeType(DOCUMENT_TYPE_NODE);
}

TDOMDocumentType::~TDOMDocumentType() {
  // However the node goes (removed, replaced, with an ancestor), its document must not keep
  // naming it as its DocType.
  if (TDOMDocument* document = OwnerDocument(); document && document->docType_ == this) {
    document->docType_ = nullptr;
  }
  TDOMNode* list = nullptr;
  TDOMDocumentType::DetachOwned(list);
  DestroyList(list);
}

void TDOMDocumentType::DetachOwned(TDOMNode*& list) noexcept {
  if (!entities_) return;
  for (TDOMNode* entity : entities_->items_) NodeAccess::Chain(entity, list);
  delete entities_;
  // Cleared so that a second call finds nothing to detach.
  entities_ = nullptr;
}

void TDOMDocumentType::SetEntities(TDOMNamedNodeMap* map) noexcept {
  TDOMNode* list = nullptr;
  // Setting the map already held must not detach it, or the field would end up pointing at a
  // deleted map.
  if (entities_ != map) DetachOwned(list);
  entities_ = map;
  DestroyList(list);
}

// Copies the name only: the copy has no entities and is not made its owner's DocType.
TDOMNode* TDOMDocumentType::CloneNode(bool, TDOMDocument* cloneOwner) {
  auto* copy = NodeAccess::New<TDOMDocumentType>(cloneOwner);
  try {
    copy->name_.Assign(NodeName());
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex
