// SPDX-License-Identifier: MIT
#include "dom/tree_builder.h"

#include <algorithm>
#include <memory>

#include "dom/store_poison.h"

namespace norvex::detail {
namespace {

constexpr std::int32_t kCompactMax = NodeAccess::CompactCapacity();
// The entries by which a full compact array grows in place.
constexpr std::int32_t kGrowth = 4;

// A new array for CAPACITY entries (at most kCompactMax) from STORE.
TCompactAttr* NewEntries(TNodeStore& store, std::int32_t capacity) {
  return static_cast<TCompactAttr*>(
      store.AllocateSlot(TNodeStore::SizeClass(CompactEntryBytes(capacity))));
}

// Makes room for one more entry in ITEMS, a compact array that is full and holds fewer than
// kCompactMax: in place, where the array ends where the store takes memory next (as the array
// of the start tag being read mostly does), else in a new array twice as large.
void GrowEntries(TNodeArray& items, TNodeStore& store) {
  const std::int32_t capacity = items.Capacity();
  // A few at a time: the end of the tag gives back what it did not take.
  const std::int32_t more = std::min(kGrowth, kCompactMax - capacity);
  if (store.GrowLast(items.Entries(), CompactEntryBytes(capacity), CompactEntryBytes(more))) {
    items.SetEntryCapacity(capacity + more);
    return;
  }
  const std::int32_t grown = std::min(capacity * 2, kCompactMax);
  TCompactAttr* entries = NewEntries(store, grown);
  // The strings move bytewise: none of them points into itself.
  std::memcpy(static_cast<void*>(entries), items.Entries(), CompactEntryBytes(items.Count()));
  store.FreeSlot(items.Entries(), TNodeStore::SizeClass(CompactEntryBytes(capacity)));
  items.MoveEntries(entries, grown);
}

}  // namespace

std::optional<std::uint64_t> TTreeBuilder::ReadOffset(const TDOMNode& node,
                                                      const TNodeStore*& store) noexcept {
  store = NodeAccess::StoreOf(node);
  if (!store || !store->InputBegin()) return std::nullopt;
  const TSource source = NodeAccess::Source(&node);
  if (source.kind != TSourceKind::At && source.kind != TSourceKind::AtReplaced) {
    return std::nullopt;
  }
  return source.offset;
}

TCompactAttr* TTreeBuilder::PutSeenEntry(TNodeArray& items, std::string_view name,
                                         scan::TBlock16 key) noexcept {
  if (TCompactAttr* const earlier = FindShortName(items, name, key)) return earlier;
  return NewEntry(items, name);
}

void TTreeBuilder::FilterNames(TStartTag& tag, const TNodeArray& items) noexcept {
  tag.names = {};
  tag.filtered = true;
  const TCompactAttr* const entries = items.Entries();
  for (std::int32_t i = 0; i < items.Count(); ++i) {
    // A long name never equals a short one and needs no bit; a name near the end of the input
    // is followed only by names nearer still, which are compared as they are.
    if (entries[i].NameSize() > TDOMString::kInlineMax) continue;
    const scan::TBlock16 key = TDOMStringBlocks::PaddedInline(entries[i].Name());
    const unsigned bit = TDOMString::Hash8(scan::Low64(key), scan::High64(key));
    tag.names.bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
}

TCompactAttr* TTreeBuilder::PutEntrySlow(TStartTag& tag, std::string_view name) {
  if (!TCompactAttr::Holds(name.data(), name.size())) return nullptr;
  TNodeArray& items = NodeAccess::Items(MapOf(tag));
  if (!items.HasEntryRoom() && !MakeRoom(tag)) return nullptr;
  TCompactAttr* const entries = items.Entries();
  for (std::int32_t i = 0; i < items.Count(); ++i) {
    if (entries[i].Name() == name) {
      entries[i].MoveName(name.data());  // read where the later one is
      return &entries[i];
    }
  }
  return NewEntry(items, name);
}

bool TTreeBuilder::MakeRoom(TStartTag& tag) {
  TDOMNamedNodeMap& map = MapOf(tag);
  TNodeArray& items = NodeAccess::Items(map);
  if (!items.HasArray()) {
    const std::int32_t capacity = std::clamp(tag.expected, 1, kCompactMax);
    items.AdoptEntries(NewEntries(*NodeAccess::StoreOf(map), capacity), capacity);
    return true;
  }
  if (!items.Compact()) return false;  // it holds nodes
  if (items.Count() == kCompactMax) {
    // Full: the attributes become nodes, and so does every later one of the element.
    NodeAccess::SettleAttributes(map);
    return false;
  }
  GrowEntries(items, *NodeAccess::StoreOf(map));
  return true;
}

void TTreeBuilder::CopyEntryValue(TStartTag& tag, TCompactAttr& entry, std::string_view bytes) {
  if (bytes.size() <= TDOMString::kInlineMax) {
    TDOMStringBlocks::AssignBorrowedOwningNothing(entry.value, bytes);  // inline: a copy
    return;
  }
  TNodeStore& store = *NodeAccess::StoreOf(MapOf(tag));
  char* kept = store.AllocateBytes(bytes.size());
  std::memcpy(kept, bytes.data(), bytes.size());
  TDOMStringBlocks::AssignSpanOwningNothing(entry.value, {kept, bytes.size()});
}

TDOMAttr* TTreeBuilder::AddAttributeNode(TDOMDocument* document, TStartTag& tag,
                                         std::string_view name) {
  auto* attribute = NodeAccess::NewOwned<TDOMAttr>(document);
  NodeAccess::SetReadAt(attribute, NodeAccess::Store(*document), name.data());
  NodeAccess::BorrowName(attribute, name);
  TDOMNode* displaced;
  try {
    displaced = NodeAccess::PutFreshAttribute(MapOf(tag), attribute);
  } catch (...) {
    delete attribute;
    throw;
  }
  // The earlier attribute of the name is unreachable from now on.
  delete displaced;
  return attribute;
}

}  // namespace norvex::detail
