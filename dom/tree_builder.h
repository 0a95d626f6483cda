// SPDX-License-Identifier: MIT
#pragma once
// The reader's way into the node model: nodes from a document's store, strings borrowed from
// memory the document keeps alive, links for fresh nodes, and the two compact forms, which
// only the reader makes and dom/node_view.h reads back:
// - an element's attributes held as name/value pairs in its map (PutCompactAttribute), made
//   into attribute nodes by TDOMNamedNodeMap::MakeAttributeNodes on the first request;
// - the only text of an element or attribute held as the node's value (HoldText), made into a
//   text node by TDOMNode_WithChildren::MakeHeldTextNode on the first request.
// Not part of the public interface.

#include <cstdint>
#include <string_view>

#include <norvex/dom/document.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include "dom/node_access.h"

namespace norvex::detail {

class TTreeBuilder {
 public:
  // A new node of class T owned by OWNER, from OWNER's store when there is one.
  // Attached (or put into its element's map) at once, it holds no reference to the store.
  template <class T>
  static T* New(TDOMDocument* owner) {
    return NodeAccess::NewOwned<T>(owner);
  }
  // The store of DOCUMENT, which keeps the memory that borrowed strings point into.
  static TNodeStore& Store(TDOMDocument& document) noexcept { return NodeAccess::Store(document); }

  // Names and values that point into memory the document's store keeps alive; with READABLE,
  // a short string is copied with one load (READABLE leaves sixteen bytes to read).
  static void BorrowName(TDOMNode* node, std::string_view text) noexcept {
    NodeAccess::BorrowName(node, text);
  }
  static void BorrowName(TDOMNode* node, std::string_view text, const char* readable) noexcept {
    NodeAccess::BorrowName(node, text, readable);
  }
  static void BorrowName(TDOMNode_WithChildren* node, std::string_view text) noexcept {
    NodeAccess::BorrowName(node, text);
  }
  static void BorrowName(TDOMNode_WithChildren* node, std::string_view text,
                         const char* readable) noexcept {
    NodeAccess::BorrowName(node, text, readable);
  }
  // BorrowName with READABLE for NODE, a new node whose name was never set: its string owns no
  // heap block, so nothing is released first (which would read back the bytes its constructor
  // just wrote).
  static void BorrowNewName(TDOMNode_WithChildren* node, std::string_view text,
                            const char* readable) noexcept {
    NodeAccess::BorrowNameOwningNothing(node, text, readable);
  }
  static void BorrowValue(TDOMNode* node, std::string_view text) noexcept {
    NodeAccess::BorrowValue(node, text);
  }
  static void BorrowValue(TDOMNode* node, std::string_view text, const char* readable) noexcept {
    NodeAccess::BorrowValue(node, text, readable);
  }
  // BorrowValue for NODE, a new node whose value was never set: its string owns no heap block,
  // so nothing is released first (which would read back the bytes its constructor just wrote).
  static void BorrowNewValue(TDOMNode* node, std::string_view text) noexcept {
    NodeAccess::BorrowValueOwningNothing(node, text);
  }
  static void BorrowNewValue(TDOMNode* node, std::string_view text, const char* readable) noexcept {
    NodeAccess::BorrowValueOwningNothing(node, text, readable);
  }
  // The stored value of NODE, a character-data node.
  static TDOMString& Value(TDOMNode* node) noexcept { return NodeAccess::Value(node); }

  // Appends CHILD, a fresh unattached childless node of PARENT's document, at the end of
  // PARENT's child list; the checks of AppendChild cannot fail for it.
  static void AppendFresh(TDOMNode_WithChildren* parent, TDOMNode* child) {
    NodeAccess::AppendFresh(parent, child);
  }
  // True when PARENT has no child, not even a held text.
  static bool Childless(const TDOMNode_WithChildren* parent) noexcept {
    return NodeAccess::Childless(parent);
  }
  // True when NODE holds a text as its value (see HoldText).
  static bool HoldsText(const TDOMNode* node) noexcept { return NodeAccess::HoldsText(node); }
  // The last child in PARENT's child list, where a held text stands only once its node is made.
  static TDOMNode* LastLinked(const TDOMNode_WithChildren* parent) noexcept {
    return NodeAccess::LastLinked(parent);
  }
  // SetNamedItem for NODE, a fresh node of MAP's document that stands nowhere. Returns the node
  // of the same name it replaces, which the caller owns.
  static TDOMNode* PutFresh(TDOMNamedNodeMap& map, TDOMNode* node) {
    return NodeAccess::PutFresh(map, node);
  }

  // Makes TEXT, which lives as long as NODE's document, the held text of NODE: an attribute or
  // an element of the library's own class, with no child and an empty value.
  static void HoldText(TDOMNode* node, std::string_view text) noexcept {
    NodeAccess::BorrowPendingText(node, text);
  }
  static void HoldText(TDOMNode* node, std::string_view text, const char* readable) noexcept {
    NodeAccess::BorrowPendingText(node, text, readable);
  }

  // HoldText for ELEMENT, an element with no child whose value was never set (one the reader
  // made, when no code outside the reader has run since): its value owns no heap block, so
  // nothing is released first.
  static void HoldFirstText(TDOMNode* element, std::string_view text) noexcept {
    NodeAccess::BorrowPendingTextOwningNothing(element, text);
  }

  // The position of the compact attribute named NAME in MAP, added with the name borrowed, or
  // found with its value emptied (a later attribute of a name takes the earlier one's place).
  // -1 when MAP holds nodes or has no room for another compact attribute: the caller then
  // makes an attribute node. READABLE: as for BorrowName; EXPECTED: how many attributes the
  // map will likely get; FILTER: the names put so far (cleared for a new map).
  static std::int32_t PutCompactAttribute(TDOMNamedNodeMap& map, std::string_view name,
                                          const char* readable, std::int32_t expected,
                                          TNameFilter& filter) {
    return NodeAccess::PutCompact(map, name, readable, expected, filter);
  }
  // PutCompactAttribute with the value at the position returned along (null for -1).
  static NodeAccess::TCompactPut PutCompactValue(TDOMNamedNodeMap& map, std::string_view name,
                                                 const char* readable, std::int32_t expected,
                                                 TNameFilter& filter) {
    return NodeAccess::PutCompactValue(map, name, readable, expected, filter);
  }
  // The value of the compact attribute at POSITION, which PutCompactAttribute returned; it
  // holds the bytes of the attribute's one text (empty: no text).
  static TDOMString& CompactValue(TDOMNamedNodeMap& map, std::int32_t position) noexcept {
    return NodeAccess::CompactEntry(map, position).value;
  }
  // Makes VALUE, a compact attribute's value (CompactValue), borrow TEXT, which lives as long
  // as the document.
  static void BorrowCompactValue(TDOMString& value, std::string_view text) noexcept {
    TDOMStringBlocks::AssignSpanOwningNothing(value, text);
  }
  // Makes VALUE, a compact attribute's value that owns no heap block, hold a copy of TEXT, of
  // at most TDOMString::kInlineMax bytes; sixteen bytes can be read from TEXT's start.
  static void StoreCompactInline(TDOMString& value, std::string_view text) noexcept {
    TDOMStringBlocks::Store(value, TDOMStringBlocks::PaddedInline(text));
  }
  // The first compact attribute of MAP whose value is kept outside its entry (borrowed from
  // the input, or folded into the store after where it began), so that its address tells where
  // the attribute was read; -1 when there is none.
  static std::int32_t LocatingValue(TDOMNamedNodeMap& map) noexcept {
    const std::int32_t count = HoldsCompact(map) ? map.Length() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const TDOMString& value = NodeAccess::CompactEntry(map, i).value;
      // Compared as addresses: the value's bytes and its entry need not be one object.
      const auto data = reinterpret_cast<std::uintptr_t>(value.View().data());
      const auto entry = reinterpret_cast<std::uintptr_t>(&value);
      if (data < entry || data >= entry + sizeof value) return i;
    }
    return -1;
  }
  // Makes MAP's compact attributes into attribute nodes, at the same positions.
  static void MakeAttributeNodes(TDOMNamedNodeMap& map) { NodeAccess::MakeAttributeNodes(map); }
  // True while MAP holds compact attributes.
  static bool HoldsCompact(const TDOMNamedNodeMap& map) noexcept {
    return NodeAccess::CompactAttributes(map) != nullptr;
  }
  // How many compact attributes a map keeps: PutCompactAttribute makes nodes of them beyond.
  static std::int32_t CompactCapacity() noexcept { return NodeAccess::CompactCapacity(); }

  // Where nodes were read (see TSourceKind). DOCUMENT's nodes record offsets into TEXT, which
  // ends at END, the end marker.
  static void SetInput(TDOMDocument& document, const char* text, const char* end) noexcept {
    NodeAccess::Store(document).SetInput(text, end);
  }
  // NODE's first byte is OFFSET bytes into the input.
  static void ReadAt(TDOMNode* node, std::uint64_t offset) noexcept {
    NodeAccess::SetSource(node, TSourceKind::At, offset);
  }
  // NODE was read where FROM was.
  static void ReadWhere(TDOMNode* node, const TDOMNode* from) noexcept {
    const TSource source = NodeAccess::Source(from);
    NodeAccess::SetSource(node, source.kind, source.offset);
  }
};

}  // namespace norvex::detail
