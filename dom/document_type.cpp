// SPDX-License-Identifier: MIT
#include <norvex/dom/document_type.h>

#include <mutex>
#include <unordered_map>

#include <norvex/dom/document.h>
#include "dom/node_access.h"

namespace norvex {

using detail::NodeAccess;

namespace {

// The Entities maps that document types own, with their owner: a map can have one owner only
// (two would destroy it twice). Few document types have a map, so the maps are kept here
// rather than marked in every map.
struct TOwnedMaps {
  std::mutex lock;
  std::unordered_map<const TDOMNamedNodeMap*, const TDOMDocumentType*> owners;
};

TOwnedMaps& OwnedMaps() noexcept {
  static TOwnedMaps* maps = new TOwnedMaps;  // never destroyed: nodes may outlive statics
  return *maps;
}

}  // namespace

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
  detail::TNodeStore* store = NodeAccess::StoreOf(*this);
  if (entities_ && store) {
    if (store->TearingDown()) {
      // Destroyed with its document at store level: the entities are recorded on their own
      // and go with the store; only the map itself is this node's to give back.
      delete entities_;
      entities_ = nullptr;
      return;
    }
  }
  TDOMNode* list = nullptr;
  TDOMDocumentType::DetachOwned(list);
  DestroyList(list);
}

void TDOMDocumentType::DetachOwned(TDOMNode*& list) noexcept {
  if (!entities_) return;
  {
    TOwnedMaps& maps = OwnedMaps();
    std::lock_guard<std::mutex> guard(maps.lock);
    maps.owners.erase(entities_);
  }
  for (TDOMNode* entity : entities_->items_) NodeAccess::Chain(entity, list);
  delete entities_;
  entities_ = nullptr;
  if (detail::TNodeStore* store = NodeAccess::StoreOf(*this)) store->RemoveOwner(this);
}

void TDOMDocumentType::SetEntities(TDOMNamedNodeMap* map) {
  if (entities_ == map) return;
  // A map that owns its nodes already (another document type's, an element's, the empty one
  // GetEntities hands out) cannot be taken: two owners would destroy its nodes twice.
  if (map && (map->OwnsNodes() || map == TDOMNamedNodeMap::ReadOnlyEmpty())) {
    Raise<EDOMInUseAttribute>("DocumentType.SetEntities");
  }
  detail::TNodeStore* store = NodeAccess::StoreOf(*this);
  // The map lives outside the store: the store destroys this node with its document. First,
  // so that a failure changes nothing.
  if (map && store) store->AddOwner(this);
  TDOMNode* list = nullptr;
  if (entities_) {
    for (TDOMNode* entity : entities_->items_) NodeAccess::Chain(entity, list);
    delete entities_;
  }
  entities_ = map;
  if (map) {
    map->BecomeOwned();
  } else if (store) {
    store->RemoveOwner(this);
  }
  DestroyList(list);
}

TDOMNode* TDOMDocumentType::CloneNode(bool, TDOMDocument* cloneOwner) {
  auto* copy = NodeAccess::New<TDOMDocumentType>(cloneOwner);
  try {
    copy->name_.Assign(NodeName(), NodeAccess::StoreOf(*copy));
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex
