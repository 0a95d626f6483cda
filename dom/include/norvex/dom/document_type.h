// SPDX-License-Identifier: MIT
#pragma once
// TDOMDocumentType: the document type node, with its name and an optional Entities map that it
// owns together with the entities in it.

#include <string_view>

#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TDOMDocumentType : public TDOMNode {
 public:
  explicit TDOMDocumentType(TDOMDocument* ownerDocument);
  explicit TDOMDocumentType(detail::TNodeStoreRef owner) noexcept : TDOMNode(owner) {
    SetNodeType(DOCUMENT_TYPE_NODE);
  }

  TDOMNamedNodeMap* Entities() const noexcept { return entities_; }
  // Makes MAP the Entities map, destroying the map it replaces and the nodes in it; the
  // document type owns MAP and its nodes from then on. Raises EDOMInUseAttribute
  // "DocumentType.SetEntities", changing nothing, for a map that owns its nodes already
  // (another document type's, an element's) or that ReadOnlyEmpty gives.
  void SetEntities(TDOMNamedNodeMap* map);

  // The name (NodeName).
  std::string_view GetName() const noexcept { return NodeName(); }
  // The Entities map, or an empty one that takes no change when there is none
  // (TDOMNamedNodeMap::ReadOnlyEmpty).
  TDOMNamedNodeMap* GetEntities() const noexcept {
    return entities_ ? entities_ : TDOMNamedNodeMap::ReadOnlyEmpty();
  }
  // The notations: the reader keeps none, so this is always the empty map of GetEntities.
  TDOMNamedNodeMap* GetNotations() const noexcept { return TDOMNamedNodeMap::ReadOnlyEmpty(); }

  // A new TDOMDocumentType with the same name and no Entities map.
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMDocumentType"; }

  ~TDOMDocumentType() override;

 protected:
  void DetachOwned(TDOMNode*& list) noexcept override;
  detail::TDOMString* NameField() noexcept override { return &name_; }

 private:
  detail::TDOMString name_;
  TDOMNamedNodeMap* entities_ = nullptr;
};

}  // namespace norvex
