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
  {
    TOwnedMaps& maps = OwnedMaps();
    std::lock_guard<std::mutex> guard(maps.lock);
    maps.owners.erase(entities_);
  }
  for (TDOMNode* entity : entities_->items_) NodeAccess::Chain(entity, list);
  delete entities_;
  entities_ = nullptr;
}

void TDOMDocumentType::SetEntities(TDOMNamedNodeMap* map) {
  if (entities_ == map) return;
  if (map == TDOMNamedNodeMap::ReadOnlyEmpty()) {
    Raise<EDOMInUseAttribute>("DocumentType.SetEntities");
  }
  if (map) {
    TOwnedMaps& maps = OwnedMaps();
    std::lock_guard<std::mutex> guard(maps.lock);
    if (maps.owners.contains(map)) Raise<EDOMInUseAttribute>("DocumentType.SetEntities");
    maps.owners.emplace(map, this);  // the one step that can fail, before any change
  }
  TDOMNode* list = nullptr;
  DetachOwned(list);
  entities_ = map;
  DestroyList(list);
}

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
