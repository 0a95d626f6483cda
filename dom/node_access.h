// SPDX-License-Identifier: MIT
#pragma once
// Internal access to the node model for the dom library itself: allocation from a document's
// store, strings borrowed from memory the document keeps alive, links for nodes that are known
// to be fresh, and the records of where nodes were read. The reader reaches it through
// dom/tree_builder.h (and the position records through SourcePosition), the dump and the writer
// read trees through dom/node_view.h. Not part of the public interface.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include <norvex/dom/attr.h>
#include <norvex/dom/document.h>
#include <norvex/dom/element.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include "dom/dom_string_blocks.h"
#include "dom/store_poison.h"

namespace norvex::detail {

// The record of where a node was read, kept in five bytes of its header: a kind in the low
// three bits, an offset into the input of its document's store (TNodeStore::InputBegin) above.
// The text node made for an element's or an attribute's held text (see TDOMNode_WithChildren)
// takes its record from its holder: an element holds a span of the input, whose address tells
// where it begins; an attribute knows how far its value begins from its name (TDOMAttr).
enum class TSourceKind : std::uint8_t {
  None = 0,  // not read: made by a creation operation, copied, or too far into the input
  At = 1,    // the node's first byte is at the offset
  // At for an element or attribute whose held text was set afterwards, so that the text node
  // made of it was not read.
  AtReplaced = 5,
};

struct TSource {
  TSourceKind kind = TSourceKind::None;
  std::uint64_t offset = 0;
};

struct NodeAccess {
  // ---- where a node was read ----
  // Records are kept for inputs shorter than this; SetSource takes any OFFSET below it.
  static constexpr std::uint64_t kSourceLimit = std::uint64_t{1} << 37;
  static void SetSource(TDOMNode* node, TSourceKind kind, std::uint64_t offset) noexcept {
    const std::uint64_t record = offset << 3 | static_cast<std::uint64_t>(kind);
    const auto low = static_cast<std::uint32_t>(record);
    std::memcpy(node->source_, &low, sizeof low);  // little-endian
    node->source_[4] = static_cast<std::uint8_t>(record >> 32);
  }
  static TSource Source(const TDOMNode* node) noexcept {
    std::uint64_t record = 0;
    std::memcpy(&record, node->source_, sizeof node->source_);
    return {static_cast<TSourceKind>(record & 7), record >> 3};
  }
  // The store of NODE (the one whose input its record refers to); null for a node made
  // without a document.
  static TNodeStore* StoreOf(const TDOMNode& node) noexcept { return node.store_; }
  // The record of the text node made of NODE's held text (see TSourceKind).
  static TSource HeldTextSource(const TDOMNode* node) noexcept {
    const TSource source = Source(node);
    const TNodeStore* store = node->store_;
    if (source.kind != TSourceKind::At || !store || !store->InputBegin()) return {};
    std::uint64_t offset;
    if (node->NodeType() == ATTRIBUTE_NODE) {
      const std::uint32_t valueAt = static_cast<const TDOMAttr*>(node)->valueAt_;
      if (valueAt == TCompactAttr::kUnknown) return {};
      offset = source.offset + valueAt;
    } else {
      // An element holds a span of the input only.
      offset = static_cast<std::uint64_t>(node->value_.View().data() - store->InputBegin());
    }
    if (offset >= kSourceLimit) return {};
    return {TSourceKind::At, offset};
  }
  // Marks NODE's held text as set after reading.
  static void HeldTextReplaced(TDOMNode* node) noexcept {
    const TSource source = Source(node);
    if (source.kind == TSourceKind::At) SetSource(node, TSourceKind::AtReplaced, source.offset);
  }
  // The record of a node first read at AT in the input of STORE (nothing past kSourceLimit).
  static void SetReadAt(TDOMNode* node, const TNodeStore& store, const char* at) noexcept {
    const auto offset = static_cast<std::uint64_t>(at - store.InputBegin());
    if (offset < kSourceLimit) SetSource(node, TSourceKind::At, offset);
  }

  // A new node of class T owned by OWNER, from OWNER's store when there is one, handed out
  // unattached: it holds a reference to the store until it is attached. Every class the
  // library makes has a constructor that takes the store (TNodeStoreRef) and fits a slot.
  template <class T>
  static T* New(TDOMDocument* owner) {
    return Make<T>(owner, true);
  }
  // A new node that is attached (or put into a map that owns it) before anything else can
  // happen to it: the reader's nodes, the nodes made on first request. It holds no reference.
  template <class T>
  static T* NewOwned(TDOMDocument* owner) {
    return Make<T>(owner, false);
  }
  template <class T>
  static T* Make(TDOMDocument* owner, bool counted) {
    constexpr unsigned slot = TNodeStore::SizeClass(sizeof(T));
    static_assert(slot != 0, "every node class of the library fits a slot");
    if (!owner) return new T(TNodeStoreRef{nullptr, false});
    TNodeStore& store = *owner->ownStore_;
    void* p = store.AllocateSlot(slot);
    T* node;
    if constexpr (std::is_nothrow_constructible_v<T, TNodeStoreRef>) {
      node = ::new (p) T(TNodeStoreRef{&store, counted});
    } else {
      try {
        node = ::new (p) T(TNodeStoreRef{&store, counted});
      } catch (...) {
        store.FreeSlot(p, slot);
        throw;
      }
    }
    node->slot_ = static_cast<std::uint8_t>(slot);
    return node;
  }

  // NODE, which stood outside the document's tree, is attached (or taken by a map that owns
  // it): it gives up its reference to the store.
  static void Adopt(TDOMNode* node) noexcept {
    if (!node->counted_) return;
    node->counted_ = false;
    node->store_->Release();  // never the last: what NODE is attached to holds one
  }
  // NODE, which stood in a tree (or in a map that owns it), is handed out alive: it holds a
  // reference to the store from now on.
  static void Disown(TDOMNode* node) noexcept {
    if (node->counted_ || !node->store_) return;
    node->store_->AddRef();
    node->counted_ = true;
  }

  static TNodeStore& Store(TDOMDocument& document) noexcept { return *document.ownStore_; }

  // Names and values that point into memory the document's store keeps alive.
  // NODE must be of a class that keeps its name (NameField); those with a child list take no
  // call.
  static void BorrowName(TDOMNode* node, std::string_view text) noexcept {
    Name(node).AssignBorrowed(text);
  }
  static void BorrowName(TDOMNode_WithChildren* node, std::string_view text) noexcept {
    node->name_.AssignBorrowed(text);
  }
  // BorrowName with a copy of one load when READABLE leaves sixteen bytes to read.
  static void BorrowName(TDOMNode* node, std::string_view text, const char* readable) noexcept {
    TDOMStringBlocks::AssignBorrowedPadded(Name(node), text, readable);
  }
  static void BorrowName(TDOMNode_WithChildren* node, std::string_view text,
                         const char* readable) noexcept {
    TDOMStringBlocks::AssignBorrowedPadded(node->name_, text, readable);
  }
  // BorrowName for NODE whose name owns no heap block: nothing is released first.
  static void BorrowNameOwningNothing(TDOMNode_WithChildren* node, std::string_view text,
                                      const char* readable) noexcept {
    TDOMStringBlocks::AssignBorrowedPaddedOwningNothing(node->name_, text, readable);
  }
  static void BorrowValue(TDOMNode* node, std::string_view text) noexcept {
    node->value_.AssignBorrowed(text);
  }
  static void BorrowValue(TDOMNode* node, std::string_view text, const char* readable) noexcept {
    TDOMStringBlocks::AssignBorrowedPadded(node->value_, text, readable);
  }
  // BorrowValue for NODE whose value owns no heap block: nothing is released first.
  static void BorrowValueOwningNothing(TDOMNode* node, std::string_view text) noexcept {
    TDOMStringBlocks::AssignBorrowedOwningNothing(node->value_, text);
  }
  static void BorrowValueOwningNothing(TDOMNode* node, std::string_view text,
                                       const char* readable) noexcept {
    TDOMStringBlocks::AssignBorrowedPaddedOwningNothing(node->value_, text, readable);
  }
  // The name field of NODE, of a class that keeps one.
  static TDOMString& Name(TDOMNode* node) noexcept { return *node->NameField(); }
  static TDOMString& Name(TDOMNode_WithChildren* node) noexcept { return node->name_; }
  static TDOMString& Value(TDOMNode* node) noexcept { return node->value_; }

  // Appends CHILD, a fresh unattached node of PARENT's document that has no children, at the
  // end of PARENT's child list; the checks of AppendChild cannot fail for it.
  static void AppendFresh(TDOMNode_WithChildren* parent, TDOMNode* child) {
    if (parent->pendingText_) parent->SettleHeldText();
    child->parent_ = parent;
    if (TDOMNode* first = parent->first_) {
      TDOMNode* last = first->previous_;
      last->next_ = child;
      child->previous_ = last;
      first->previous_ = child;
    } else {
      parent->first_ = child;
      child->previous_ = child;
    }
  }

  // Forgets PARENT's children without destroying them (they go with the store's memory).
  static void ForgetChildren(TDOMNode_WithChildren* parent) noexcept { parent->first_ = nullptr; }

  // Puts NODE, which stands in no child list, at the front of a destruction list.
  static void Chain(TDOMNode* node, TDOMNode*& list) noexcept {
    node->next_ = list;
    list = node;
  }

  // SetNamedItem for NODE, a fresh node of MAP's document that stands nowhere: the checks
  // cannot fail for it. Returns the node of the same name it replaces, which the caller owns.
  static TDOMNode* PutFresh(TDOMNamedNodeMap& map, TDOMNode* node) { return map.Put(node); }

  // True when PARENT has no child, not even a pending text.
  static bool Childless(const TDOMNode_WithChildren* parent) noexcept {
    return !parent->pendingText_ && !parent->first_;
  }

  // The last child in PARENT's child list, which a held text is not in.
  static TDOMNode* LastLinked(const TDOMNode_WithChildren* parent) noexcept {
    return parent->first_ ? parent->first_->previous_ : nullptr;  // the first's previous
  }
  // True while NODE holds its text as a value.
  static bool HoldsText(const TDOMNode* node) noexcept { return node->pendingText_; }

  static bool HasChildList(const TDOMNode* node) noexcept { return node->hasChildList_; }

  // True for a node a map has taken (an attribute also by its OwnerMap, which is public).
  static bool HeldByMap(const TDOMNode* node) noexcept {
    return node->heldByMap_ ||
           (node->NodeType() == ATTRIBUTE_NODE && static_cast<const TDOMAttr*>(node)->OwnerMap);
  }
  // Marks NODE as held by MAP: an attribute records the map as its OwnerMap.
  static void MarkHeld(TDOMNode* node, TDOMNamedNodeMap* map) noexcept {
    node->heldByMap_ = true;
    if (node->NodeType() == ATTRIBUTE_NODE) static_cast<TDOMAttr*>(node)->OwnerMap = map;
  }

  // The value of the one text child of an attribute or element while that child is held as
  // a value: the text node is made when something asks for the children.
  static std::optional<std::string_view> PendingText(const TDOMNode* node) noexcept {
    if (!node->pendingText_) return std::nullopt;
    // Once the text node is made, it is the child: its value may have changed since.
    if (TextNodeMade(static_cast<const TDOMNode_WithChildren*>(node))) return std::nullopt;
    return node->value_.View();
  }

  // The first child of NODE, which holds its text as a value, as another thread may have
  // published it (MakeHeldTextNode); null while no text node has been made.
  static TDOMNode* PublishedFirst(const TDOMNode_WithChildren* node) noexcept {
    return std::atomic_ref<TDOMNode*>(const_cast<TDOMNode*&>(node->first_))
        .load(std::memory_order_acquire);
  }
  // Whether PublishedFirst would find a node; enough for a reader that does not follow it.
  static bool TextNodeMade(const TDOMNode_WithChildren* node) noexcept {
    return std::atomic_ref<TDOMNode*>(const_cast<TDOMNode*&>(node->first_))
               .load(std::memory_order_relaxed) != nullptr;
  }
  // Makes TEXT, fully linked, the first child that PublishedFirst sees.
  static void PublishFirst(TDOMNode_WithChildren* node, TDOMNode* text) noexcept {
    std::atomic_ref<TDOMNode*>(node->first_).store(text, std::memory_order_release);
  }
  // The lock under which reading makes nodes in the document of STORE (or, for nodes without
  // a document, in no document).
  static std::mutex& MakeLock(TNodeStore* store) noexcept {
    if (store) return store->MakeLock();
    static std::mutex* storeless = new std::mutex;  // never destroyed: nodes may outlive statics
    return *storeless;
  }
  // Makes TEXT (copied) the pending value of ATTRIBUTE, which has no child nodes.
  static void SetPendingText(TDOMNode* attribute, std::string_view text) {
    attribute->value_.Assign(text, attribute->store_);
    attribute->pendingText_ = true;
    HeldTextReplaced(attribute);
  }
  // Makes TEXT (inline or borrowed, only read) the pending value of NODE, an attribute without
  // children and with an empty value, as AssignFrom shares it.
  static void SharePendingText(TDOMNode* node, const TDOMString& text) {
    node->value_.AssignFrom(text, node->store_);
    node->pendingText_ = true;
  }

  // The compact attributes of MAP (Length() of them), or null when it holds nodes.
  static const TCompactAttr* CompactAttributes(const TDOMNamedNodeMap& map) noexcept {
    return map.items_.Compact() && !map.MadeNodes() ? map.items_.Entries() : nullptr;
  }
  static TNodeArray& Items(TDOMNamedNodeMap& map) noexcept { return map.items_; }
  static TNodeStore* StoreOf(const TDOMNamedNodeMap& map) noexcept { return map.Store(); }
  // The map of ELEMENT, which the reader is making: made here without the document's lock (no
  // other thread can see the element yet).
  static TDOMNamedNodeMap& ReaderMap(TDOMElement* element) {
    if (TDOMNamedNodeMap* map = element->map_.load(std::memory_order_relaxed)) return *map;
    constexpr unsigned slot = TNodeStore::SizeClass(sizeof(TDOMNamedNodeMap));
    return NewReaderMap(element, element->store_->AllocateSlot(slot));
  }
  // Makes the map of ELEMENT, which has none, in SLOT, store memory of at least its size.
  static TDOMNamedNodeMap& NewReaderMap(TDOMElement* element, void* slot) noexcept {
    auto* map = ::new (slot) TDOMNamedNodeMap(TNodeStoreRef{element->store_, false});
    element->map_.store(map, std::memory_order_relaxed);
    return *map;
  }
  // The map of ELEMENT, or null while it has none.
  static TDOMNamedNodeMap* MapOrNull(const TDOMElement* element) noexcept {
    return element->MapOrNull();
  }
  // MAP's compact entries become attribute nodes (before a change).
  static void SettleAttributes(TDOMNamedNodeMap& map) { map.SettleAttributeNodes(); }
  // A later attribute node for the reader: MAP's entries become nodes first.
  static TDOMNode* PutFreshAttribute(TDOMNamedNodeMap& map, TDOMNode* node) {
    map.SettleAttributeNodes();
    return map.Put(node);
  }
  // The distance from an attribute's name to its value in the input (TCompactAttr::valueAt).
  static std::uint32_t& ValueAt(TDOMAttr* attribute) noexcept { return attribute->valueAt_; }
  // See TDOMNamedNodeMap::DropIndex.
  static void DropIndex(TDOMNamedNodeMap& map) noexcept { map.DropIndex(); }
  // The number of compact attributes a map keeps: beyond, the reader makes nodes. Their array
  // fills the largest size class of the store.
  static constexpr std::int32_t CompactCapacity() noexcept {
    return static_cast<std::int32_t>(TNodeStore::kLargestSlot / sizeof(TCompactAttr));
  }

  // Makes TEXT, a span of the input of NODE's document, the held text of NODE: an element or an
  // attribute of the library's own class, with no child and an empty value. The span is kept
  // as it stands (not copied inline when it is short), so that its address tells where it
  // begins.
  // The value of NODE (an element or attribute without children) is its held text.
  static void MarkHolding(TDOMNode* node) noexcept { node->pendingText_ = true; }
  static void HoldSpan(TDOMNode* node, std::string_view text) noexcept {
    TDOMStringBlocks::AssignSpanOwningNothing(node->value_, text);
    node->pendingText_ = true;
  }
};

}  // namespace norvex::detail
