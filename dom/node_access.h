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
#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include "dom/dom_string_blocks.h"
#include "dom/store_poison.h"

namespace norvex::detail {

// The record of where a node was read, kept in five bytes of its header: a kind in the low
// three bits, an offset into the input of its document's store (TNodeStore::InputBegin) above.
enum class TSourceKind : std::uint8_t {
  None = 0,     // not read: made by a creation operation, copied, or too far into the input
  At = 1,       // the node's first byte is at the offset
  Held = 2,     // a held text made into a node: that of the element or attribute at the offset
  ValueAt = 3,  // an attribute made from a compact one: its value begins at the offset
  // At and ValueAt for an element or attribute whose held text was set afterwards, so that
  // the text node made of it was not read.
  AtReplaced = 4 | At,
  ValueAtReplaced = 4 | ValueAt,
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
  // The record of the text node made of NODE's held text.
  static TSource HeldTextSource(const TDOMNode* node) noexcept {
    const TSource source = Source(node);
    switch (source.kind) {
      case TSourceKind::At:
        return {TSourceKind::Held, source.offset};
      case TSourceKind::ValueAt:
        return {TSourceKind::At, source.offset};
      default:
        return {};
    }
  }
  // Marks NODE's held text as set after reading.
  static void HeldTextReplaced(TDOMNode* node) noexcept {
    const TSource source = Source(node);
    if (source.kind == TSourceKind::At || source.kind == TSourceKind::ValueAt) {
      SetSource(node, static_cast<TSourceKind>(static_cast<std::uint8_t>(source.kind) | 4),
                source.offset);
    }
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
  // A position that PutCompactValue returns, and the value of the entry there (null for -1).
  struct TCompactPut {
    std::int32_t position;
    TDOMString* value;
  };
  // See TDOMNamedNodeMap::PutCompact; the value is returned along, so that the caller need not
  // find the entry again.
  static TCompactPut PutCompactValue(TDOMNamedNodeMap& map, std::string_view name,
                                     const char* readable, std::int32_t expected,
                                     TNameFilter& filter) {
    // The common cases here, inline in the reader's loop: a short name into a compact array
    // with room for it, or as the first entry of a map of the document that has no array yet
    // (the array is taken from the store here, as large as the whole way would make it). A
    // name whose filter bit is set is compared with the earlier names by a call of its own.
    // Everything else takes the whole way.
    TNodeArray& items = map.items_;
    // Sixteen bytes readable from the name on, compared as addresses (READABLE may be nearer
    // than sixteen bytes to the text's start): the bound is then worked out once for all the
    // names of a tag.
    const auto at = reinterpret_cast<std::uintptr_t>(name.data());
    if (name.size() <= TDOMString::kInlineMax &&
        at + 16 <= reinterpret_cast<std::uintptr_t>(readable)) {
      const bool room = items.HasEntryRoom();
      TNodeStore* store = nullptr;
      if (!room && (items.HasArray() || !(store = map.Store())))
        return PutCompactWhole(map, name, readable, expected, filter);
      const scan::TBlock16 key = TDOMStringBlocks::PaddedInline(name);
      const unsigned bit = TDOMString::Hash8(scan::Low64(key), scan::High64(key));
      std::uint64_t& word = filter.bits[bit >> 6];
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
      if (word & mask) [[unlikely]] {
        if (!room) return PutCompactWhole(map, name, readable, expected, filter);
        const std::int32_t position = PutCompactSeen(items, key);
        return {position, &items.Entries()[position].value};
      } else {
        word |= mask;
        if (!room) {
          const std::int32_t wanted = expected < CompactCapacity() ? expected : CompactCapacity();
          std::int32_t capacity = 4;
          while (capacity < wanted) capacity *= 2;
          items.AdoptEntries(static_cast<TCompactAttr*>(store->AllocateSlot(TNodeStore::SizeClass(
                                 sizeof(TCompactAttr) * static_cast<std::size_t>(capacity)))),
                             capacity);
        }
      }
      const std::int32_t count = items.Count();
      TCompactAttr& entry = items.AddEntryInRoom();
      TDOMStringBlocks::Store(entry.name, key);
      return {count, &entry.value};
    }
    return PutCompactWhole(map, name, readable, expected, filter);
  }
  // The whole way of PutCompactValue.
  static TCompactPut PutCompactWhole(TDOMNamedNodeMap& map, std::string_view name,
                                     const char* readable, std::int32_t expected,
                                     TNameFilter& filter) {
    const std::int32_t position = map.PutCompact(name, readable, expected, filter);
    return {position, position < 0 ? nullptr : &map.items_.Entries()[position].value};
  }
  // PutCompactValue without the value.
  static std::int32_t PutCompact(TDOMNamedNodeMap& map, std::string_view name, const char* readable,
                                 std::int32_t expected, TNameFilter& filter) {
    return PutCompactValue(map, name, readable, expected, filter).position;
  }
  // PutCompact for the padded name KEY whose filter bit is set, into ITEMS, a compact array
  // with room: out of line, so that the reader's loop keeps only the common case.
  [[gnu::noinline]] static std::int32_t PutCompactSeen(TNodeArray& items,
                                                       scan::TBlock16 key) noexcept {
    TCompactAttr* const entries = items.Entries();
    const std::int32_t count = items.Count();
    for (std::int32_t i = 0; i < count; ++i) {
      if (scan::Equal16(TDOMStringBlocks::Load(entries[i].name), key)) {
        entries[i].value.AssignBorrowed({});
        return i;
      }
    }
    TDOMStringBlocks::Store(items.AddEntryInRoom().name, key);
    return count;
  }
  static TCompactAttr& CompactEntry(TDOMNamedNodeMap& map, std::int32_t position) noexcept {
    return map.items_.Entries()[position];
  }
  // See TDOMNamedNodeMap::DropIndex.
  static void DropIndex(TDOMNamedNodeMap& map) noexcept { map.DropIndex(); }
  // For the reader, which alone uses MAP while it reads.
  static void MakeAttributeNodes(TDOMNamedNodeMap& map) { map.SettleAttributeNodes(); }
  // The number of compact attributes a map keeps; PutCompact makes nodes beyond. Their array
  // fills the largest size class of the store.
  static constexpr std::int32_t CompactCapacity() noexcept {
    return static_cast<std::int32_t>((TNodeStore::kClasses - 1) * TNodeStore::kGranule /
                                     sizeof(TCompactAttr));
  }

  // Makes TEXT, which lives as long as NODE's document, the pending value of NODE, an
  // attribute or an element of the library's own class with no child nodes and an empty value.
  static void BorrowPendingText(TDOMNode* node, std::string_view text) noexcept {
    node->value_.AssignBorrowed(text);
    node->pendingText_ = true;
  }
  // The same, with the copy of one load when READABLE leaves sixteen bytes to read.
  static void BorrowPendingText(TDOMNode* node, std::string_view text,
                                const char* readable) noexcept {
    TDOMStringBlocks::AssignBorrowedPadded(node->value_, text, readable);
    node->pendingText_ = true;
  }
  // BorrowPendingText for NODE whose value owns no heap block.
  static void BorrowPendingTextOwningNothing(TDOMNode* node, std::string_view text) noexcept {
    TDOMStringBlocks::AssignBorrowedOwningNothing(node->value_, text);
    node->pendingText_ = true;
  }
};

}  // namespace norvex::detail
