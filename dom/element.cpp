// SPDX-License-Identifier: MIT
#include <norvex/dom/element.h>

#include <norvex/dom/attr.h>
#include <norvex/dom/document.h>
#include "dom/node_access.h"
#include "dom/node_view.h"

namespace norvex {

using detail::NodeAccess;

TDOMElement::TDOMElement(TDOMDocument* ownerDocument)
    : TDOMNode_WithChildren(ownerDocument),
      attributes_(detail::TNodeStoreRef{NodeAccess::StoreOf(*this), false}) {
  SetNodeType(ELEMENT_NODE);
}

TDOMElement::~TDOMElement() {
  if (detail::TNodeStore* store = NodeAccess::StoreOf(*this); store && store->TearingDown()) {
    // Destroyed with its document at store level: the attributes go with the store's memory,
    // the map gives back only what it holds outside the store.
    attributes_.DropIndex();
    attributes_.items_.TakeNodes();
    return;
  }
  TDOMNode* list = nullptr;
  TDOMElement::DetachOwned(list);
  DestroyList(list);
}

void TDOMElement::DetachOwned(TDOMNode*& list) noexcept {
  // The attributes go onto the list through their NextSibling links, which are free: an
  // attribute held by a map stands in no child list. Compact attributes are no nodes: the map
  // lets them go itself, but the nodes made for them go here.
  if (!attributes_.items_.Compact()) {
    for (TDOMNode* attribute : attributes_.items_) {
      detail::NodeAccess::Chain(attribute, list);
    }
  } else if (TDOMNode** made = attributes_.MadeNodes()) {
    for (std::int32_t i = 0; i < attributes_.Length(); ++i) {
      detail::NodeAccess::Chain(made[i], list);
    }
  }
  attributes_.Forget();
  TDOMNode_WithChildren::DetachOwned(list);
}

TDOMNamedNodeMap* TDOMElement::GetAttributes() const { return &attributes_; }

TDOMNode* TDOMElement::CloneNode(bool deep, TDOMDocument* cloneOwner) {
  auto* copy = NodeAccess::New<TDOMElement>(cloneOwner);
  try {
    copy->name_.Assign(NodeName(), NodeAccess::StoreOf(*copy));
    // Through the view: the attributes are copied from whatever form they are held in,
    // without making the nodes of this element's attributes first.
    detail::TNodeView::ForEachAttributeOf(&attributes_, [&](const auto& attribute) {
      TDOMNode* attributeCopy = attribute.Clone(cloneOwner);
      try {
        copy->attributes_.Add(attributeCopy);
      } catch (...) {
        delete attributeCopy;
        throw;
      }
    });
    if (deep) CloneChildrenInto(copy, cloneOwner);
  } catch (...) {
    delete copy;  // a partial copy is never handed out
    throw;
  }
  return copy;
}

}  // namespace norvex
