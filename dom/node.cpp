// SPDX-License-Identifier: MIT
#include <norvex/dom/node.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/document.h>
#include <norvex/dom/node_list.h>
#include "dom/node_access.h"
#include "dom/node_view.h"
#include "dom/tree_changes.h"

namespace norvex {
namespace {

// A node held by a map (an attribute, an entity, whatever the map took) cannot stand in a child
// list too: the map's owner and the parent would both destroy it.
bool IsHeldByMap(const TDOMNode* node) noexcept { return detail::NodeAccess::HeldByMap(node); }

// The names set on nodes that have no NameField (texts, comments, CDATA sections, nodes of
// classes without one). Few such nodes are ever renamed, so their names are kept here rather
// than in a field of every text. A std::string in a node-based map stays where it is, so a
// name handed out stays valid until the node is renamed or destroyed, as with a name field.
struct TNamesAside {
  std::mutex lock;
  std::unordered_map<const TDOMNode*, std::string> names;
};

TNamesAside& NamesAside() noexcept {
  static TNamesAside* names = new TNamesAside;  // never destroyed: nodes may outlive statics
  return *names;
}

// The changes to the trees of nodes without a document; such nodes may be changed on several
// threads at once, each on nodes of its own.
std::atomic<std::uint64_t> storelessChanges{0};

}  // namespace

namespace detail {

void TTreeChanges::Note(const TDOMNode* node) noexcept {
  if (TDOMDocument* document = node->OwnerDocument()) {
    ++document->treeChanges_;
  } else {
    storelessChanges.fetch_add(1, std::memory_order_relaxed);
  }
}

TTreeChanges::TCount TTreeChanges::Read(const TDOMNode* node) noexcept {
  if (const TDOMDocument* document = node->OwnerDocument()) {
    return {document, document->treeChanges_};
  }
  return {nullptr, storelessChanges.load(std::memory_order_relaxed)};
}

}  // namespace detail

TDOMNode::TDOMNode(TDOMDocument* ownerDocument)
    : store_(ownerDocument ? ownerDocument->store_ : nullptr) {
  if (store_) {
    store_->AddRef();
    counted_ = true;
    foreign_ = true;
    store_->AddForeign();
  }
}

TDOMNode::~TDOMNode() {
  if (nameAside_) [[unlikely]]
    ForgetNameAside();
  // The value's block goes back while the store surely lives.
  value_.Clear();
  if (foreign_) store_->RemoveForeign();
  if (counted_ && !deleting_) store_->Release();
}

void TDOMNode::operator delete(TDOMNode* node, std::destroying_delete_t) noexcept {
  detail::TNodeStore* store = node->store_;
  // A document holds its store through its own reference, which its destructor drops.
  const bool counted = node->counted_;
  const unsigned slot = node->slot_;
  node->deleting_ = true;
  node->~TDOMNode();
  if (slot) {
    store->FreeSlot(node, slot);
  } else {
    ::operator delete(static_cast<void*>(node));
  }
  if (counted) store->Release();
}

void TDOMNode::SetNodeName(std::string_view name) {
  if (detail::TDOMString* field = NameField()) {
    field->Assign(name, store_);
  } else {
    std::string copy(name);  // NAME may be this node's own name
    // Recorded first, so that a failure leaves nothing behind that the record would miss.
    if (!nameAside_ && store_) store_->AddOwner(this);
    TNamesAside& aside = NamesAside();
    std::lock_guard<std::mutex> guard(aside.lock);
    aside.names.insert_or_assign(this, std::move(copy));
    nameAside_ = true;
  }
  // Only a node some map took can stand in a name index; renaming any other one leaves every
  // index as it is.
  if (detail::NodeAccess::HeldByMap(this)) detail::TNodeStore::Renamed();
  detail::TTreeChanges::Note(this);  // a list of elements by name may gain or lose it
}

std::string_view TDOMNode::OtherName() const noexcept {
  if (const detail::TDOMString* field = const_cast<TDOMNode*>(this)->NameField()) {
    return field->View();
  }
  if (nameAside_) {
    TNamesAside& aside = NamesAside();
    std::lock_guard<std::mutex> guard(aside.lock);
    return aside.names.find(this)->second;
  }
  if (fixedName_) {
    switch (type_) {
      case TEXT_NODE:
        return "#text";
      case CDATA_SECTION_NODE:
        return "#cdata-section";
      case COMMENT_NODE:
        return "#comment";
      default:
        break;
    }
  }
  return {};
}

void TDOMNode::ForgetNameAside() noexcept {
  if (store_) store_->RemoveOwner(this);
  TNamesAside& aside = NamesAside();
  std::lock_guard<std::mutex> guard(aside.lock);
  aside.names.erase(this);
}

std::string TDOMNode::GetNodeValue() const { return std::string(NodeValue()); }
void TDOMNode::SetNodeValue(std::string_view value) {
  // value_ holds a pending text child; the child takes it before value_ is reused.
  if (pendingText_) static_cast<TDOMNode_WithChildren*>(this)->SettleHeldText();
  value_.Assign(value, store_);
}
TDOMNode* TDOMNode::GetFirstChild() const { return nullptr; }
TDOMNode* TDOMNode::GetLastChild() const { return nullptr; }
TDOMNamedNodeMap* TDOMNode::GetAttributes() const { return nullptr; }
TDOMNodeList* TDOMNode::GetChildNodes() { return new TDOMNodeList(this, "*"); }

TDOMNode* TDOMNode::InsertBefore(TDOMNode*, TDOMNode*) {
  Raise<EDOMHierarchyRequest>("Node.InsertBefore");
}
TDOMNode* TDOMNode::ReplaceChild(TDOMNode*, TDOMNode*) {
  Raise<EDOMHierarchyRequest>("Node.ReplaceChild");
}
void TDOMNode::RemoveChild(TDOMNode*) { Raise<EDOMHierarchyRequest>("Node.RemoveChild"); }
TDOMNode* TDOMNode::AppendChild(TDOMNode*) { Raise<EDOMHierarchyRequest>("Node.AppendChild"); }
bool TDOMNode::HasChildNodes() const { return false; }

TDOMNode* TDOMNode::CloneNode(bool deep) { return CloneNode(deep, OwnerDocument()); }

TDOMNode* TDOMNode::CloneNode(bool, TDOMDocument*) {
  std::string context("CloneNode not implemented for ");
  context.append(ClassName());
  Raise<EDOMNotSupported>(context);
}

TDOMNode* TDOMNode::DetachChild(TDOMNode* oldChild) {
  if (!hasChildList_) Raise<EDOMHierarchyRequest>("Node.DetachChild");
  if (!oldChild || oldChild->parent_ != this) Raise<EDOMNotFound>("NodeWC.DetachChild");
  detail::TTreeChanges::Note(this);
  TDOMNode_WithChildren::Unlink(oldChild);
  detail::NodeAccess::Disown(oldChild);  // the caller's from now on
  return oldChild;
}

void TDOMNode::DetachOwned(TDOMNode*&) noexcept {}

void TDOMNode::DestroyList(TDOMNode* list) noexcept {
  while (list) {
    TDOMNode* node = list;
    list = node->next_;
    node->DetachOwned(list);
    delete node;  // owns nothing any more, so this does not nest
  }
}

// ---- TDOMNode_WithChildren ----

TDOMNode_WithChildren::TDOMNode_WithChildren(TDOMDocument* ownerDocument)
    : TDOMNode(ownerDocument) {
  hasChildList_ = true;
}

TDOMNode_WithChildren::~TDOMNode_WithChildren() {
  // Destroyed with its document at store level, the children go with the store's memory.
  if (store_ && store_->TearingDown()) return;
  TDOMNode* list = nullptr;
  TDOMNode_WithChildren::DetachOwned(list);
  DestroyList(list);
}

void TDOMNode_WithChildren::DetachOwned(TDOMNode*& list) noexcept {
  if (!first_) return;
  first_->previous_->next_ = list;
  list = first_;
  first_ = nullptr;
}

TDOMNode* TDOMNode_WithChildren::GetFirstChild() const { return FirstChild(); }
TDOMNode* TDOMNode_WithChildren::GetLastChild() const { return LastChild(); }
bool TDOMNode_WithChildren::HasChildNodes() const { return pendingText_ || first_ != nullptr; }

TDOMNode* TDOMNode_WithChildren::HeldTextNode() const {
  if (TDOMNode* made = detail::NodeAccess::PublishedFirst(this)) return made;
  return MakeHeldTextNode();
}

TDOMText* TDOMNode_WithChildren::NewHeldTextNode() const {
  TDOMText* text = detail::NodeAccess::NewOwned<TDOMText>(OwnerDocument());
  const detail::TSource source = detail::NodeAccess::HeldTextSource(this);
  detail::NodeAccess::SetSource(text, source.kind, source.offset);
  return text;
}

TDOMNode* TDOMNode_WithChildren::MakeHeldTextNode() const {
  std::lock_guard<std::mutex> lock(detail::NodeAccess::MakeLock(store_));
  if (first_) return first_;  // another thread made it first
  // The node is logically unchanged: it had this child all along.
  auto* self = const_cast<TDOMNode_WithChildren*>(this);
  TDOMText* text = NewHeldTextNode();
  try {
    if (OwnerDocument()) {
      // Borrowed bytes stay borrowed.
      detail::NodeAccess::Value(text).AssignFrom(value_, store_);
    } else {
      // A node without a document holds no store, so it cannot borrow: it gets a copy.
      detail::NodeAccess::Value(text).Assign(value_.View(), nullptr);
    }
  } catch (...) {
    delete text;
    throw;
  }
  text->parent_ = self;
  text->previous_ = text;  // the only child is also the last
  detail::NodeAccess::PublishFirst(self, text);
  return text;
}

void TDOMNode_WithChildren::SettleHeldText() {
  if (!pendingText_) return;
  if (first_) {
    value_.AssignBorrowed({});  // the text node made on a request has the text
  } else {
    // Nobody reads while the node changes: no lock, and the text node takes the value over.
    TDOMText* text = NewHeldTextNode();
    detail::NodeAccess::Value(text).Swap(value_);
    text->parent_ = this;
    text->previous_ = text;
    first_ = text;
  }
  pendingText_ = false;
}

bool TDOMNode_WithChildren::IsSelfOrAncestor(const TDOMNode* node) const noexcept {
  if (node == this) return true;
  // A node without children can be an ancestor of nothing.
  if (!node->hasChildList_ || !static_cast<const TDOMNode_WithChildren*>(node)->first_) {
    return false;
  }
  for (const TDOMNode* p = parent_; p; p = p->parent_) {
    if (p == node) return true;
  }
  return false;
}

void TDOMNode_WithChildren::Unlink(TDOMNode* child) {
  auto* parent = static_cast<TDOMNode_WithChildren*>(child->parent_);
  // The made text node of a held text leaves: its parent stops holding the text first.
  if (parent->pendingText_) parent->SettleHeldText();
  // The first child's previous_ is the last child: a new first child takes it over.
  TDOMNode* previous = child == parent->first_ ? nullptr : child->previous_;
  if (previous) {
    previous->next_ = child->next_;
  } else {
    parent->first_ = child->next_;
  }
  if (child->next_) {
    child->next_->previous_ = child->previous_;
  } else if (parent->first_) {
    parent->first_->previous_ = previous;  // the new last child
  }
  child->parent_ = child->previous_ = child->next_ = nullptr;
}

TDOMNode* TDOMNode_WithChildren::AppendChild(TDOMNode* newChild) {
  if (pendingText_) SettleHeldText();
  if (!newChild) Raise<EDOMHierarchyRequest>("NodeWC.AppendChild");
  if (newChild->OwnerDocument() != OwnerDocument()) Raise<EDOMWrongDocument>("NodeWC.AppendChild");
  if (IsSelfOrAncestor(newChild)) Raise<EDOMHierarchyRequest>("NodeWC.AppendChild (cycle in tree)");
  if (IsHeldByMap(newChild)) Raise<EDOMHierarchyRequest>("NodeWC.AppendChild");
  if (newChild->type_ == DOCUMENT_FRAGMENT_NODE) {
    return InsertFragment(static_cast<TDOMNode_WithChildren*>(newChild), nullptr,
                          "NodeWC.AppendChild");
  }
  detail::TTreeChanges::Note(this);
  // A child of this node moves to the end; a child of another node moves here.
  if (newChild->parent_) {
    Unlink(newChild);
  } else {
    detail::NodeAccess::Adopt(newChild);
  }
  Link(newChild, nullptr);
  return newChild;
}

void TDOMNode_WithChildren::Link(TDOMNode* child, TDOMNode* refChild) noexcept {
  child->parent_ = this;
  if (refChild) {
    child->next_ = refChild;
    child->previous_ = refChild->previous_;  // the last child, before the first one
    if (refChild == first_) {
      first_ = child;
    } else {
      refChild->previous_->next_ = child;
    }
    refChild->previous_ = child;
    return;
  }
  if (first_) {
    TDOMNode* last = first_->previous_;
    last->next_ = child;
    child->previous_ = last;
  } else {
    first_ = child;
  }
  first_->previous_ = child;
}

TDOMNode* TDOMNode_WithChildren::InsertBefore(TDOMNode* newChild, TDOMNode* refChild) {
  if (pendingText_) SettleHeldText();
  if (!refChild) return AppendChild(newChild);
  if (!newChild) Raise<EDOMHierarchyRequest>("NodeWC.InsertBefore");
  if (newChild->OwnerDocument() != OwnerDocument()) {
    Raise<EDOMWrongDocument>("NodeWC.InsertBefore");
  }
  if (refChild->parent_ != this) Raise<EDOMHierarchyRequest>("NodeWC.InsertBefore");
  if (IsSelfOrAncestor(newChild)) {
    Raise<EDOMHierarchyRequest>("NodeWC.InsertBefore (cycle in tree)");
  }
  if (IsHeldByMap(newChild)) Raise<EDOMHierarchyRequest>("NodeWC.InsertBefore");
  if (newChild->type_ == DOCUMENT_FRAGMENT_NODE) {
    return InsertFragment(static_cast<TDOMNode_WithChildren*>(newChild), refChild,
                          "NodeWC.InsertBefore");
  }
  if (newChild == refChild) return newChild;  // already where it is asked to go
  detail::TTreeChanges::Note(this);
  if (newChild->parent_) {
    Unlink(newChild);
  } else {
    detail::NodeAccess::Adopt(newChild);
  }
  Link(newChild, refChild);
  return newChild;
}

TDOMNode* TDOMNode_WithChildren::ReplaceChild(TDOMNode* newChild, TDOMNode* oldChild) {
  InsertBefore(newChild, oldChild);
  // Replacing a node with itself leaves it in place instead of destroying it.
  if (oldChild && oldChild != newChild) RemoveChild(oldChild);
  return newChild;
}

void TDOMNode_WithChildren::RemoveChild(TDOMNode* oldChild) {
  if (pendingText_) SettleHeldText();
  if (!oldChild || oldChild->parent_ != this) Raise<EDOMHierarchyRequest>("NodeWC.RemoveChild");
  detail::TTreeChanges::Note(this);
  Unlink(oldChild);
  delete oldChild;
}

TDOMNode* TDOMNode_WithChildren::InsertFragment(TDOMNode_WithChildren* fragment, TDOMNode* refChild,
                                                const char* context) {
  // The fragment itself passed the checks of a new child; so its children cannot be this node
  // or one of its ancestors either (the fragment would be one then). Each child is checked for
  // the rest before anything moves, so that a refused call changes nothing.
  const TDOMDocument* owner = OwnerDocument();
  for (const TDOMNode* child = fragment->first_; child; child = child->next_) {
    if (child->OwnerDocument() != owner) Raise<EDOMWrongDocument>(context);
    if (IsHeldByMap(child)) Raise<EDOMHierarchyRequest>(context);
  }
  if (!fragment->first_) return fragment;
  detail::TTreeChanges::Note(this);
  while (TDOMNode* child = fragment->first_) {
    Unlink(child);
    Link(child, refChild);
  }
  return fragment;
}

namespace {

// Gives TARGET, a copy being made, a text child with the value TEXT: held as a value too when
// TARGET can hold it (it has a child list, no child and no value), else as a text node.
void CopyHeldText(std::string_view text, TDOMNode* target, TDOMDocument* cloneOwner) {
  if (detail::NodeAccess::HasChildList(target) &&
      detail::NodeAccess::Childless(static_cast<TDOMNode_WithChildren*>(target)) &&
      target->NodeValue().empty()) {
    detail::NodeAccess::SetPendingText(target, text);
    return;
  }
  auto* node = detail::NodeAccess::New<TDOMText>(cloneOwner);
  try {
    detail::NodeAccess::Value(node).Assign(text, detail::NodeAccess::StoreOf(*node));
    target->AppendChild(node);
  } catch (...) {
    delete node;
    throw;
  }
}

}  // namespace

void TDOMNode_WithChildren::CloneChildrenInto(TDOMNode* copy, TDOMDocument* cloneOwner) {
  // Pre-order walk of this node's descendants; each is copied shallowly and appended to the
  // copy of its parent, so the copy grows in document order without recursion. The tree is
  // read through the view, so a text held as a value is copied as one and not made into a
  // node here.
  const detail::TNodeView view(*this);
  if (const auto held = view.HeldText()) {
    CopyHeldText(*held, copy, cloneOwner);
    return;
  }
  const TDOMNode* source = view.FirstChild();
  TDOMNode* target = copy;
  while (source) {
    TDOMNode* clone = const_cast<TDOMNode*>(source)->CloneNode(false, cloneOwner);
    try {
      target->AppendChild(clone);
    } catch (...) {
      delete clone;
      throw;
    }
    const detail::TNodeView sourceView(*source);
    if (const auto held = sourceView.HeldText()) {
      CopyHeldText(*held, clone, cloneOwner);
    } else if (const TDOMNode* child = sourceView.FirstChild()) {
      source = child;
      target = clone;
      continue;
    }
    while (source != this && !source->next_) {
      source = source->parent_;
      target = target->parent_;
    }
    if (source == this) break;
    source = source->next_;
  }
}

}  // namespace norvex
