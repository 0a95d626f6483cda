// SPDX-License-Identifier: MIT
#include <norvex/dom/element.h>

#include <mutex>
#include <new>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/document.h>
#include <norvex/dom/node_list.h>
#include "dom/node_access.h"
#include "dom/node_view.h"

namespace norvex {

using detail::NodeAccess;

namespace {
constexpr unsigned kMapSlot = detail::TNodeStore::SizeClass(sizeof(TDOMNamedNodeMap));
}  // namespace

TDOMElement::TDOMElement(TDOMDocument* ownerDocument) : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ELEMENT_NODE);
}

TDOMElement::~TDOMElement() {
  TDOMNamedNodeMap* map = MapOrNull();
  if (detail::TNodeStore* store = NodeAccess::StoreOf(*this); store && store->TearingDown()) {
    // Destroyed with its document at store level: the attributes and the map go with the
    // store's memory; the map gives back only what it holds outside the store.
    if (map) {
      map->DropIndex();
      map->items_.TakeNodes();
    }
    return;
  }
  TDOMNode* list = nullptr;
  TDOMElement::DetachOwned(list);
  DestroyMap();
  DestroyList(list);
}

TDOMNamedNodeMap* TDOMElement::MakeMap() const {
  detail::TNodeStore* store = NodeAccess::StoreOf(*this);
  std::lock_guard<std::mutex> lock(NodeAccess::MakeLock(store));
  // The element is logically unchanged: it had this empty map all along.
  if (TDOMNamedNodeMap* made = map_.load(std::memory_order_relaxed)) return made;
  // Owned by the element: it holds no reference to the store, and owns its nodes.
  const detail::TNodeStoreRef owner{store, false};
  TDOMNamedNodeMap* map = store ? ::new (store->AllocateSlot(kMapSlot)) TDOMNamedNodeMap(owner)
                                : new TDOMNamedNodeMap(owner);
  map_.store(map, std::memory_order_release);
  return map;
}

void TDOMElement::DestroyMap() noexcept {
  TDOMNamedNodeMap* map = MapOrNull();
  if (!map) return;
  map_.store(nullptr, std::memory_order_relaxed);
  if (detail::TNodeStore* store = NodeAccess::StoreOf(*this)) {
    map->~TDOMNamedNodeMap();
    store->FreeSlot(map, kMapSlot);
  } else {
    delete map;
  }
}

void TDOMElement::DetachOwned(TDOMNode*& list) noexcept {
  // The attributes go onto the list through their NextSibling links, which are free: an
  // attribute held by a map stands in no child list. Compact attributes are no nodes: the map
  // lets them go itself, but the nodes made for them go here.
  if (TDOMNamedNodeMap* map = MapOrNull()) {
    if (!map->items_.Compact()) {
      for (TDOMNode* attribute : map->items_) detail::NodeAccess::Chain(attribute, list);
    } else if (TDOMNode** made = map->MadeNodes()) {
      for (std::int32_t i = 0; i < map->Length(); ++i) detail::NodeAccess::Chain(made[i], list);
    }
    map->Forget();
  }
  TDOMNode_WithChildren::DetachOwned(list);
}

TDOMNamedNodeMap* TDOMElement::GetAttributes() const { return Map(); }

TDOMNode* TDOMElement::CloneNode(bool deep, TDOMDocument* cloneOwner) {
  auto* copy = NodeAccess::New<TDOMElement>(cloneOwner);
  try {
    copy->name_.Assign(NodeName(), NodeAccess::StoreOf(*copy));
    // Through the view: the attributes are copied from whatever form they are held in,
    // without making the nodes of this element's attributes first.
    detail::TNodeView::ForEachAttributeOf(MapOrNull(), [&](const auto& attribute) {
      TDOMNode* attributeCopy = attribute.Clone(cloneOwner);
      try {
        copy->Map()->Add(attributeCopy);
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

std::string TDOMElement::GetAttribute(std::string_view name) const {
  std::string value;
  if (const TDOMNamedNodeMap* map = MapOrNull()) map->NamedValue(name, value);
  return value;
}

void TDOMElement::SetAttribute(std::string_view name, std::string_view value) {
  TDOMNamedNodeMap& attributes = *Map();
  if (TDOMNode* node = attributes.GetNamedItem(name)) {
    if (auto* attribute = dynamic_cast<TDOMAttr*>(node)) {
      attribute->SetValue(value);
    } else {
      node->SetNodeValue(value);
    }
    return;
  }
  auto* attribute = NodeAccess::New<TDOMAttr>(OwnerDocument());
  try {
    NodeAccess::Name(attribute).Assign(name, NodeAccess::StoreOf(*attribute));
    attribute->SetNodeValue(value);
    attributes.Put(attribute);  // a fresh attribute of this document: no check can fail
  } catch (...) {
    delete attribute;
    throw;
  }
}

void TDOMElement::RemoveAttribute(std::string_view name) {
  TDOMNamedNodeMap* map = MapOrNull();
  if (!map || map->FindForReading(name) < 0) return;  // a compact map stays as it is
  delete map->RemoveNamedItem(name);
}

TDOMAttr* TDOMElement::GetAttributeNode(std::string_view name) const {
  const TDOMNamedNodeMap* map = MapOrNull();
  return map ? dynamic_cast<TDOMAttr*>(map->GetNamedItem(name)) : nullptr;
}

TDOMAttr* TDOMElement::SetAttributeNode(TDOMAttr* newAttr) {
  TDOMNamedNodeMap& attributes = *Map();
  attributes.CheckNewItem(newAttr, "Element.SetAttributeNode");
  TDOMNode* replaced = attributes.Put(newAttr);
  if (!replaced) return nullptr;
  TDOMNamedNodeMap::Unmark(replaced);
  if (auto* attribute = dynamic_cast<TDOMAttr*>(replaced)) {
    NodeAccess::Disown(attribute);  // the caller's from now on
    return attribute;
  }
  delete replaced;  // the caller could not take it
  return nullptr;
}

TDOMAttr* TDOMElement::RemoveAttributeNode(TDOMAttr* oldAttr) {
  TDOMNamedNodeMap* map = MapOrNull();
  const std::int32_t position = map ? map->PositionOf(oldAttr) : -1;
  if (position < 0) Raise<EDOMNotFound>("Element.RemoveAttributeNode");
  map->SettleAttributeNodes();  // the same positions, as nodes
  map->RemoveAt(position);
  return oldAttr;
}

TDOMNodeList* TDOMElement::GetElementsByTagName(std::string_view name) const {
  return TDOMNodeList::Elements(const_cast<TDOMElement*>(this), name);
}

namespace {

// The text node whose data Normalize joins: a text, not a CDATA section (that is markup).
TDOMCharacterData* JoinableText(TDOMNode* node) noexcept {
  if (node->NodeType() != TEXT_NODE) return nullptr;
  return dynamic_cast<TDOMCharacterData*>(node);
}

// Normalizes the children of PARENT (one level): each run of adjacent texts becomes its first
// text with the data of all of them, and empty texts go. A text that PARENT holds as a value is
// its only child and is left held, unless it is empty.
void NormalizeChildren(TDOMNode* parent) {
  const detail::TNodeView view(*parent);
  if (const auto held = view.HeldText()) {
    if (held->empty()) parent->RemoveChild(parent->GetFirstChild());
    return;
  }
  TDOMNode* child = const_cast<TDOMNode*>(view.FirstChild());
  while (child) {
    TDOMCharacterData* text = JoinableText(child);
    TDOMNode* next = child->NextSibling();
    if (!text || text->Length() == 0) {
      if (text) parent->RemoveChild(text);  // the next text of the run, if any, keeps it
      child = next;
      continue;
    }
    while (next) {
      TDOMCharacterData* following = JoinableText(next);
      if (!following) break;
      TDOMNode* after = next->NextSibling();
      text->AppendData(following->NodeValue());
      parent->RemoveChild(following);
      next = after;
    }
    child = next;
  }
}

}  // namespace

void TDOMElement::Normalize() {
  // Pre-order over the subtree: each node's children are normalized when the walk comes to the
  // node, before it goes down into them, so every child list is gone through once.
  TDOMNode* node = this;
  for (;;) {
    if (NodeAccess::HasChildList(node)) NormalizeChildren(node);
    if (TDOMNode* child = const_cast<TDOMNode*>(detail::TNodeView(*node).FirstChild())) {
      node = child;
      continue;
    }
    while (node != this && !node->NextSibling()) node = node->ParentNode();
    if (node == this) return;
    node = node->NextSibling();
  }
}

}  // namespace norvex
