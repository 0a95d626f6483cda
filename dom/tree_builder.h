// SPDX-License-Identifier: MIT
#pragma once
// TTreeBuilder: how the reader makes a tree. Every node it makes comes from here, attached at
// once, with the record of where it was read; names and values are spans of the input, which
// the document keeps. What the tree holds in its compact forms is this header's business:
// - an element's attributes held as name/value entries in its map (StartTag, AddAttribute,
//   EndTag), made into attribute nodes by TDOMNamedNodeMap on the first request;
// - the only text of an element or attribute held as the node's value (AddText, HoldText),
//   made into a text node by TDOMNode_WithChildren on the first request.
// The position of a node is the record it gets here, or follows from what it holds (see
// TSourceKind): nothing is read again to find it. Not part of the public interface.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/document.h>
#include <norvex/dom/element.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include <norvex/platform/export.h>
#include "dom/dom_string_blocks.h"
#include "dom/node_access.h"
#include "dom/store_poison.h"

namespace norvex::detail {

// The bytes of an array of COUNT compact attributes.
constexpr std::size_t CompactEntryBytes(std::int32_t count) noexcept {
  return sizeof(TCompactAttr) * static_cast<std::size_t>(count);
}

class NORVEX_API TTreeBuilder {
 public:
  // ---- the input ----
  // DOCUMENT is read from TEXT, which ends at END, its end marker: the records of where its
  // nodes were read are offsets into it. Tells the store how large the input is.
  static void SetInput(TDOMDocument& document, const char* text, const char* end) noexcept {
    NodeAccess::Store(document).SetInput(text, end);
  }
  // Keeps BLOCK, the input DOCUMENT was read from, as long as the document's store.
  static void Retain(TDOMDocument& document, TInputBlock block) {
    NodeAccess::Store(document).Retain(std::move(block));
  }
  // Where NODE was read: its offset into the input of STORE, which it stores; nothing for a
  // node that was not read.
  static std::optional<std::uint64_t> ReadOffset(const TDOMNode& node,
                                                 const TNodeStore*& store) noexcept;

  // ---- nodes ----
  // A new node of class T appended to PARENT, whose first byte is AT in the input of DOCUMENT.
  template <class T>
  static T* Add(TDOMDocument* document, TDOMNode_WithChildren* parent, const char* at) {
    T* node = NodeAccess::NewOwned<T>(document);
    NodeAccess::SetReadAt(node, NodeAccess::Store(*document), at);
    NodeAccess::AppendFresh(parent, node);
    return node;
  }
  // A new node of class T that stands nowhere, for a value the reader checks and drops (the
  // caller destroys it).
  template <class T>
  static T* Scratch(TDOMDocument* document) {
    return NodeAccess::NewOwned<T>(document);
  }
  // A new comment, CDATA section or text appended to PARENT, with VALUE (a span of the input),
  // whose markup begins MARKUP bytes before VALUE. READABLE leaves sixteen bytes to read: a
  // short value is copied with one load.
  template <class T>
  static T* AddWithValue(TDOMDocument* document, TDOMNode_WithChildren* parent,
                         std::string_view value, std::size_t markup, const char* readable) {
    T* node = Add<T>(document, parent, value.data() - markup);
    NodeAccess::BorrowValueOwningNothing(node, value, readable);
    return node;
  }
  // Gives NODE, just made, the name NAME (a span of the input).
  static void Name(TDOMNode* node, std::string_view name) noexcept {
    NodeAccess::BorrowName(node, name);
  }

  // ---- text ----
  // The text TEXT (a span of the input) at the end of PARENT: held by PARENT when it is an
  // element without children (INELEMENT: PARENT is known to be an element), else a new text
  // node.
  static void AddText(TDOMDocument* document, TDOMNode_WithChildren* parent, std::string_view text,
                      const char* readable, bool inElement) {
    if ((inElement || parent->NodeType() == ELEMENT_NODE) && NodeAccess::Childless(parent)) {
      NodeAccess::HoldSpan(parent, text);
      return;
    }
    AddWithValue<TDOMText>(document, parent, text, 0, readable);
  }
  // A new text node at the end of PARENT whose value is a copy of BYTES (put together by the
  // reader), first read at AT.
  static TDOMText* AddCopiedText(TDOMDocument* document, TDOMNode_WithChildren* parent,
                                 std::string_view bytes, const char* at) {
    auto* text = Add<TDOMText>(document, parent, at);
    CopyValue(text, bytes);
    return text;
  }
  // Gives TEXT, a text node the reader made, a copy of BYTES as its value.
  static void CopyValue(TDOMNode* text, std::string_view bytes) {
    TDOMString& value = NodeAccess::Value(text);
    if (bytes.size() <= TDOMString::kInlineMax) {
      value.AssignBorrowed(bytes);  // inline: a copy
      return;
    }
    char* kept = NodeAccess::Store(*text->OwnerDocument()).AllocateBytes(bytes.size());
    std::memcpy(kept, bytes.data(), bytes.size());
    value.AssignBorrowed({kept, bytes.size()});
  }
  // Makes TEXT (a span of the input) the held text of ATTRIBUTE, an attribute node of the
  // reader's without children.
  static void HoldText(TDOMAttr* attribute, std::string_view text) noexcept {
    NodeAccess::HoldSpan(attribute, text);
    NoteValueAt(attribute, text.data());
  }
  // Makes a copy of BYTES (put together by the reader) the held text of ATTRIBUTE, an
  // attribute node of the reader's without children, whose value began at VALUESTART.
  static void HoldCopiedText(TDOMAttr* attribute, std::string_view bytes, const char* valueStart) {
    CopyValue(attribute, bytes);
    NodeAccess::MarkHolding(attribute);
    NoteValueAt(attribute, valueStart);
  }
  // True when PARENT has no child, not even a held text.
  static bool Childless(const TDOMNode_WithChildren* parent) noexcept {
    return NodeAccess::Childless(parent);
  }
  // True when NODE holds a text as its value.
  static bool HoldsText(const TDOMNode* node) noexcept { return NodeAccess::HoldsText(node); }
  // The last child in PARENT's child list, where a held text stands only once its node is made.
  static TDOMNode* LastLinked(const TDOMNode_WithChildren* parent) noexcept {
    return NodeAccess::LastLinked(parent);
  }
  // NODE was read where FROM was.
  static void ReadWhere(TDOMNode* node, const TDOMNode* from) noexcept {
    const TSource source = NodeAccess::Source(from);
    NodeAccess::SetSource(node, source.kind, source.offset);
  }

  // ---- elements and their attributes ----
  // A new element named NAME (a span of the input, its "<" just before it) appended to PARENT.
  static TDOMElement* StartElement(TDOMDocument* document, TDOMNode_WithChildren* parent,
                                   std::string_view name, const char* readable) {
    auto* element = Add<TDOMElement>(document, parent, name.data() - 1);
    NodeAccess::BorrowNameOwningNothing(element, name, readable);
    return element;
  }
  // The attributes of ELEMENT follow, EXPECTED of them likely (the size of its map's first
  // array).
  static void StartTag(TStartTag& tag, TDOMElement* element, std::int32_t expected) noexcept {
    tag.element = element;
    tag.map = nullptr;
    tag.expected = expected;
    // A tag expected to have more than a few names filters them from the first; the others
    // compare their first few one by one and start the filter only past them.
    tag.filtered = expected > kFewNames;
    if (tag.filtered) tag.names = {};
  }
  // The attribute NAME (a span of the input) of the tag's element, with the one text VALUE
  // (empty: no child): a span of the input, or, with COPY, bytes the reader put together,
  // copied here. Where the value began is found again from the name (TCompactAttr::ValueAt). A
  // later attribute of a name takes the earlier one's place. False, with nothing changed, when the
  // element's map holds its attributes as nodes or has no room for another compact one: the caller
  // then reads the attribute into AddAttributeNode. READABLE leaves sixteen bytes to read from the
  // input.
  static bool AddAttribute(TStartTag& tag, std::string_view name, std::string_view value, bool copy,
                           const char* readable) {
    TCompactAttr* entry = PutEntry(tag, name, readable);
    if (!entry) return false;
    if (copy) {
      CopyEntryValue(tag, *entry, value);
    } else {
      // The span as it stands, even when it is short or empty: an empty value stands for an
      // attribute without child.
      TDOMStringBlocks::AssignSpanOwningNothing(entry->value, value);
    }
    return true;
  }
  // A new attribute node named NAME (a span of the input) of the tag's element, for a value
  // read into its children; a later attribute of a name takes the earlier one's place (which
  // is destroyed). The compact attributes read before it become nodes.
  static TDOMAttr* AddAttributeNode(TDOMDocument* document, TStartTag& tag, std::string_view name);
  // The tag is read: its map's array keeps just its entries. Returns how many attributes the
  // map holds (a later one of a name counts once).
  static std::int32_t EndTag(TStartTag& tag) noexcept {
    if (!tag.map) return 0;  // no attribute came
    TDOMNamedNodeMap& map = *tag.map;
    TNodeArray& items = NodeAccess::Items(map);
    const std::int32_t count = items.Count();
    // An array made for more entries than the tag had gives the rest back, where it ends where
    // the store takes memory next.
    if (items.Compact() && count < items.Capacity() &&
        NodeAccess::StoreOf(map)->ShrinkLast(items.Entries(), CompactEntryBytes(items.Capacity()),
                                             CompactEntryBytes(items.Capacity() - count))) {
      items.SetEntryCapacity(count);
    }
    return count;
  }

 private:
  // Records where ATTRIBUTE's value began, VALUESTART in the input, beside where the attribute
  // was read.
  static void NoteValueAt(TDOMAttr* attribute, const char* valueStart) noexcept {
    const TSource source = NodeAccess::Source(attribute);
    if (source.kind != TSourceKind::At) return;
    const TNodeStore& store = NodeAccess::Store(*attribute->OwnerDocument());
    NodeAccess::ValueAt(attribute) =
        DistanceOrUnknown(store.InputBegin() + source.offset, valueStart);
  }
  // The map of the tag's element, made with its first attribute.
  static TDOMNamedNodeMap& MapOf(TStartTag& tag) {
    if (!tag.map) [[unlikely]]
      tag.map = &NodeAccess::ReaderMap(tag.element);
    return *tag.map;
  }
  static std::uint32_t DistanceOrUnknown(const char* from, const char* to) noexcept {
    const auto distance = static_cast<std::uint64_t>(to - from);
    return distance < TCompactAttr::kUnknown ? static_cast<std::uint32_t>(distance)
                                             : TCompactAttr::kUnknown;
  }
  // The entry named NAME of the tag's element's map: a new one, or an earlier one of the name,
  // whose value the caller sets. Null when the map holds nodes or is full.
  static TCompactAttr* PutEntry(TStartTag& tag, std::string_view name, const char* readable) {
    if (!tag.map) [[unlikely]]
      StartMap(tag);
    TNodeArray& items = NodeAccess::Items(*tag.map);
    // The common case here, inline in the reader's loop: a short name, sixteen bytes readable
    // from it, compared as a padded block. A name whose filter bit is set is compared with the
    // earlier names by a call of its own.
    // The end of what may be read is the end of the input: an entry can hold every address
    // before it when it can hold that one.
    if (name.size() <= TDOMString::kInlineMax &&
        reinterpret_cast<std::uintptr_t>(name.data()) + 16 <=
            reinterpret_cast<std::uintptr_t>(readable) &&
        TCompactAttr::Addressable(readable)) [[likely]] {
      if (!items.HasEntryRoom() && !MakeRoom(tag)) return nullptr;
      const scan::TBlock16 key = TDOMStringBlocks::PaddedInline(name);
      const std::int32_t count = items.Count();
      if (!tag.filtered) {
        if (count < kFewNames) {
          // A tag's first few names are compared with each other as they are: cheaper than
          // the filter below for the common tag.
          if (TCompactAttr* const earlier = FindShortName(items, name, key)) return earlier;
          return NewEntry(items, name);
        }
        // Long names and names near the end of the input come through PutEntrySlow, so the
        // count may pass kFewNames before a short name starts the filter.
        FilterNames(tag, items);
      }
      const unsigned bit = TDOMString::Hash8(scan::Low64(key), scan::High64(key));
      std::uint64_t& word = tag.names.bits[bit >> 6];
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
      if (word & mask) [[unlikely]]
        return PutSeenEntry(items, name, key);
      word |= mask;
      return NewEntry(items, name);
    }
    return PutEntrySlow(tag, name);
  }
  // How many names of a tag are compared one by one before the filter takes over.
  static constexpr std::int32_t kFewNames = 4;
  // Starts the tag's filter with the bits of the short names in ITEMS, its names so far.
  [[gnu::noinline]] static void FilterNames(TStartTag& tag, const TNodeArray& items) noexcept;
  // The entry of ITEMS named NAME, the short name whose padded block is KEY, now read where
  // NAME is; null when there is none. Every earlier name of the tag stands before NAME in the
  // input, so sixteen bytes are readable from each too.
  [[gnu::always_inline]] static TCompactAttr* FindShortName(TNodeArray& items,
                                                            std::string_view name,
                                                            scan::TBlock16 key) noexcept {
    TCompactAttr* const entries = items.Entries();
    const std::int32_t count = items.Count();
    for (std::int32_t i = 0; i < count; ++i) {
      if (entries[i].NameSize() == name.size() &&
          scan::Equal16(TDOMStringBlocks::PaddedInline(entries[i].Name()), key)) {
        entries[i].MoveName(name.data());  // read where the later one is
        return &entries[i];
      }
    }
    return nullptr;
  }
  static TCompactAttr* NewEntry(TNodeArray& items, std::string_view name) noexcept {
    TCompactAttr& entry = items.AddEntryInRoom();
    entry.SetName(name);
    return &entry;
  }
  // PutEntry for the padded short name KEY whose filter bit is set, into ITEMS, a compact array
  // with room.
  static TCompactAttr* PutSeenEntry(TNodeArray& items, std::string_view name,
                                    scan::TBlock16 key) noexcept;
  // PutEntry for a long name or a name near the end of the input: compared as it is with the
  // earlier ones. It needs no filter bit: a name too near the end is followed only by names
  // nearer still, and a longer name never equals a short one.
  static TCompactAttr* PutEntrySlow(TStartTag& tag, std::string_view name);
  // Room for another entry in the tag's element's map: its first array, made for as many as
  // the tag is expected to have, or more room in a full one. False when the map holds nodes,
  // or made them because it was full.
  [[gnu::noinline]] static bool MakeRoom(TStartTag& tag);
  // Makes the map of the tag's element for its first compact attribute, with the first array
  // of entries right after it in one slot (one allocation for both).
  static void StartMap(TStartTag& tag) {
    const std::int32_t capacity = std::clamp(tag.expected, 1, NodeAccess::CompactCapacity());
    constexpr std::size_t kMapBytes = sizeof(TDOMNamedNodeMap);
    // The entries start aligned, and each half is a whole number of granules.
    static_assert(kMapBytes % alignof(TCompactAttr) == 0 && kMapBytes % TNodeStore::kGranule == 0);
    const std::size_t bytes = kMapBytes + CompactEntryBytes(capacity);
    if (bytes > TNodeStore::kLargestSlot) [[unlikely]] {
      tag.map = &NodeAccess::ReaderMap(tag.element);
      return;
    }
    char* block = static_cast<char*>(
        NodeAccess::StoreOf(*tag.element)->AllocateSlot(TNodeStore::SizeClass(bytes)));
    // The two halves are freed apart, each as a slot of its own size.
    TDOMNamedNodeMap& map = NodeAccess::NewReaderMap(tag.element, block);
    NodeAccess::Items(map).AdoptEntries(reinterpret_cast<TCompactAttr*>(block + kMapBytes),
                                        capacity);
    tag.map = &map;
  }
  static void CopyEntryValue(TStartTag& tag, TCompactAttr& entry, std::string_view bytes);
};

}  // namespace norvex::detail
