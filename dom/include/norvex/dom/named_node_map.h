// SPDX-License-Identifier: MIT
#pragma once
// TDOMNamedNodeMap: an ordered list of nodes that are also found by name. It holds references
// and owns none of them (an element destroys its attributes, a document type its entities).
// Names are found through a hash index once a map is large, so adding n names costs O(n).

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>
#include <norvex/platform/list.h>

namespace norvex {

class TDOMElement;

namespace detail {
class MapIndex;
struct NodeAccess;
class TNodeView;

// An attribute as the reader found it: its name, as it stands in the input the document keeps,
// and the value of its one text child (empty when it has no child; inline, borrowed from the
// input, or bytes the document's store keeps, never a block of its own, so entries are dropped
// without destruction). An element's map keeps its attributes so until a node is asked for,
// which saves making an attribute node and a text node for each of them.
//
// Twenty-four bytes: the name's address and size share one word, the address in the low 48
// bits (where every address of the input lies on the systems the library runs on) and the
// size in the high 16. A name that does not fit so (longer than kLongestName, or at an address
// of more bits) is held by an attribute node instead (Holds).
struct NORVEX_API TCompactAttr {
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  static constexpr unsigned kSizeShift = 48;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kSizeShift) - 1;
  static constexpr std::size_t kLongestName = 0xFFFF;

  std::uint64_t name;
  TDOMString value;

  const char* NameData() const noexcept {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(name & kAddressMask));
  }
  std::size_t NameSize() const noexcept { return static_cast<std::size_t>(name >> kSizeShift); }
  std::string_view Name() const noexcept { return {NameData(), NameSize()}; }
  // Whether an entry can hold a name of SIZE bytes at DATA.
  static bool Holds(const char* data, std::size_t size) noexcept {
    return size <= kLongestName && Addressable(data);
  }
  // Whether an entry can hold the address P.
  static bool Addressable(const void* p) noexcept {
    return (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) & ~kAddressMask) == 0;
  }
  // NAME, which Holds.
  void SetName(std::string_view text) noexcept {
    name = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text.data())) |
           (static_cast<std::uint64_t>(text.size()) << kSizeShift);
  }
  // The same name, read at DATA now (a later attribute of the name).
  void MoveName(const char* data) noexcept {
    name =
        (name & ~kAddressMask) | static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  }
  // From the name's first byte to the value's (after its quote), in the input, where the name
  // is followed by "=" and the quote, with whitespace around the "=" if any; kUnknown when that
  // is farther than 32 bits hold.
  std::uint32_t ValueAt() const noexcept;
};
static_assert(sizeof(TCompactAttr) == 24, "a compact attribute takes three words");

// The names put into one map so far, as bits of a hash: a name whose bit is not set is
// certainly new, so most names need no comparison with the others.
struct NORVEX_API TNameFilter {
  std::uint64_t bits[4] = {};
};

// The state of the start tag the reader is reading: its element, the names of its attributes
// so far, and how many attributes its map is made for.
struct TStartTag {
  TDOMElement* element = nullptr;
  TDOMNamedNodeMap* map = nullptr;  // the element's map, once its first attribute came
  TNameFilter names;                // from the first name or once the tag has a few
  bool filtered = false;
  std::int32_t expected = 0;
};

// The entries of a map: the map's TList of node references, or compact attributes while the
// map holds nothing else (then the list's array holds TCompactAttr entries instead, and the
// list's mark is set). Arrays of up to 1 KiB come from the document's store (most maps are
// small and live as long as the document); larger ones, and those of a map without a store,
// from the heap. Positions run from 0 to Count() - 1.
class TNodeArray : private TList<TDOMNode> {
 public:
  TNodeArray() = default;

  using TList::Count;
  bool Compact() const noexcept { return Mark(); }
  // Whether an array is held (one may be held with no entries).
  bool HasArray() const noexcept { return Array() != nullptr; }

  // ---- node references (not Compact) ----
  // Get and Put raise EListError "List index out of bounds" outside 0 .. Count() - 1.
  using TList::begin;
  using TList::end;
  using TList::Get;
  using TList::operator[];
  using TList::Put;
  std::int32_t Add(TDOMNode* item, TNodeStore* store) {
    if (Count() == Capacity()) Grow(store);
    return AddInPlace(item);
  }
  // Room for COUNT references in an empty array without one, as large as Add would have made
  // it for them (so that AdoptNodes agrees).
  void ReserveNodes(std::int32_t count, TNodeStore* store);
  // Takes the reference at POSITION (0 .. Count() - 1) out; the later ones move down by one.
  void Remove(std::int32_t position) noexcept;

  // ---- compact attributes (Compact, or empty) ----
  TCompactAttr* Entries() const noexcept { return reinterpret_cast<TCompactAttr*>(Array()); }
  using TList::Capacity;
  // True for a compact array with room for another entry.
  bool HasEntryRoom() const noexcept { return MarkedWithRoom(); }
  // A new entry at the end of a compact array with room (HasEntryRoom); its strings are set,
  // its name by the caller.
  TCompactAttr& AddEntryInRoom() noexcept {
    const std::int32_t count = Count();
    SetCount(count + 1);
    return *::new (Entries() + count) TCompactAttr{};
  }
  // Makes ENTRIES, a store slot with room for CAPACITY compact entries, the array of a list
  // that has none (HasArray false); the list becomes compact and stays empty.
  void AdoptEntries(TCompactAttr* entries, std::int32_t capacity) noexcept {
    SetArray(reinterpret_cast<TDOMNode**>(entries), 0, capacity, true);
  }
  // The compact array has grown or shrunk in place to CAPACITY entries (at least Count()).
  void SetEntryCapacity(std::int32_t capacity) noexcept {
    SetArray(Array(), Count(), capacity, true);
  }
  // The entries moved to ENTRIES, a store slot with room for CAPACITY of them.
  void MoveEntries(TCompactAttr* entries, std::int32_t capacity) noexcept {
    SetArray(reinterpret_cast<TDOMNode**>(entries), Count(), capacity, true);
  }

  // Gives the array back, destroying compact entries; STORE is the one every Add was given.
  // The array is then empty and holds node references.
  void Release(TNodeStore* store) noexcept;
  // Hands the node references over (an array that Add made for Count() of them) and leaves
  // the array empty.
  TDOMNode** TakeNodes() noexcept { return TakeArray(); }
  // Takes over ITEMS, COUNT node references in an array that TakeNodes handed over, after
  // Release.
  void AdoptNodes(TDOMNode** items, std::int32_t count) noexcept;

 private:
  void Grow(TNodeStore* store);
};

// What a map keeps beside its entries once it needs it (see TDOMNamedNodeMap::word_): its
// store, and the nodes made for its compact entries or its name index.
struct TMapAside {
  TNodeStore* store;
  std::atomic<void*> aside{nullptr};
};
}  // namespace detail

class NORVEX_API TDOMNamedNodeMap {
 public:
  // A map that no node owns: it holds a reference to its document's store, and the nodes put
  // into it stay their callers' (a document type that takes the map as its Entities takes
  // them too).
  explicit TDOMNamedNodeMap(TDOMDocument* ownerDocument);
  // For the library's own maps: with OWNER.counted false, the map of an element, owned with its
  // nodes by that element.
  explicit TDOMNamedNodeMap(detail::TNodeStoreRef owner) noexcept
      : word_(reinterpret_cast<std::uintptr_t>(owner.store) | (owner.counted ? kCountedTag : 0)) {
    if (owner.counted) owner.store->AddRef();
  }
  ~TDOMNamedNodeMap();
  TDOMNamedNodeMap(const TDOMNamedNodeMap&) = delete;
  TDOMNamedNodeMap& operator=(const TDOMNamedNodeMap&) = delete;

  TDOMDocument* OwnerDocument() const noexcept {
    detail::TNodeStore* store = Store();
    return store ? store->Document() : nullptr;
  }

  std::int32_t Length() const noexcept { return items_.Count(); }
  // The node at INDEX; raises EListError "List index out of bounds" outside 0 .. Length() - 1.
  // Attributes that the reader keeps compact get their nodes here, on the first request
  // (which can raise std::bad_alloc).
  // Threads reading the map at once get the same nodes.
  TDOMNode* Item(std::int32_t index) const {
    if (items_.Compact()) [[unlikely]]
      return MadeItem(index);
    return items_.Get(index);
  }
  // Puts NODE at INDEX in place of the node there and marks it as held; raises
  // EDOMHierarchyRequest "NamedNodeMap.SetItem" for no node, EListError outside the range.
  void SetItem(std::int32_t index, TDOMNode* node);
  // Appends NODE without any further test, marks it as held and returns its position; raises
  // EDOMHierarchyRequest "NamedNodeMap.Add" for no node.
  std::int32_t Add(TDOMNode* node);
  // Adds NODE, or puts it in place of the first node of the same name (byte-wise) and returns
  // that node, which then belongs to the caller (and stays marked as held). NODE is marked as
  // held by a map from then on: it can go into no other map and no child list. Raises, before
  // any change and all with "NamedNodeMap.SetNamedItem": EDOMHierarchyRequest for no node,
  // EDOMWrongDocument for a node of another document, EDOMInUseAttribute for a node already
  // held by a map or standing in a child list, EDOMHierarchyRequest for a document and for a
  // node that owns this map (the map of an element, or of a node below it, taking that element).
  TDOMNode* SetNamedItem(TDOMNode* node);

  // The first node named NAME (byte-wise), or null. Makes no node when there is none; for an
  // attribute the reader keeps compact, the attribute nodes of the map are made (once, as Item
  // makes them). Threads reading the map at once get the same node.
  TDOMNode* GetNamedItem(std::string_view name) const;
  // Takes the first node named NAME out of the map and hands it to the caller, who owns it;
  // it is no longer marked as held, so that it may go into a map or a child list again. The
  // later nodes move down by one position. Raises EDOMNotFound "NamedNodeMap.RemoveNamedItem"
  // when there is none.
  TDOMNode* RemoveNamedItem(std::string_view name);

  // The map that GetNotations (and GetEntities of a document type without entities) hands out:
  // empty for good. Every change to it raises EDOMNoModificationAllowed.
  static TDOMNamedNodeMap* ReadOnlyEmpty() noexcept;

  // Unchecked access for loops within 0 .. Length() - 1; makes compact attributes' nodes as
  // Item does.
  TDOMNode* operator[](std::int32_t index) const {
    if (items_.Compact()) [[unlikely]]
      return AttributeNodes()[index];
    return items_[index];
  }

 private:
  friend class TDOMElement;
  friend class TDOMDocumentType;
  friend struct detail::NodeAccess;
  friend class detail::TNodeView;
  // True when this map belongs to NODE or to a node that NODE owns.
  bool IsOwnedBelow(const TDOMNode* node) const;
  // The checks of SetNamedItem for NODE, raising with CONTEXT.
  void CheckNewItem(const TDOMNode* node, const char* context) const;
  // Raises EDOMNoModificationAllowed with CONTEXT for the map ReadOnlyEmpty gives.
  void CheckWritable(const char* context) const;
  // SetNamedItem once its checks have passed.
  TDOMNode* Put(TDOMNode* node);
  // ---- for the operations that only read (any number of threads) ----
  // The position of the first node named NAME, or -1; makes no node. Compact entries are
  // read as they are, a large map's name index is made once, under the document's lock.
  std::int32_t FindForReading(std::string_view name) const;
  // The position of the first compact entry named NAME, or -1 (for a compact map whose
  // nodes are not made).
  std::int32_t FindCompactEntry(std::string_view name) const noexcept;
  // The name index of a map that is not compact, current for the present rename generation,
  // made under the document's lock if it is missing or stale.
  const detail::MapIndex& ReadingIndex() const;
  // The value of the first node named NAME into VALUE, without making a node; false when there
  // is none.
  bool NamedValue(std::string_view name, std::string& value) const;
  // The node at POSITION (0 .. Length() - 1), making the attribute nodes of a compact map.
  TDOMNode* ItemAt(std::int32_t position) const { return (*this)[position]; }
  // ---- changes ----
  // The position of NODE, or -1; for a compact map, only nodes made for it are found.
  std::int32_t PositionOf(const TDOMNode* node) const noexcept;
  // Takes the node at POSITION out (the map must not be compact) and unmarks it.
  TDOMNode* RemoveAt(std::int32_t position);
  // Clears the marks a map gave NODE: it is held by no map any more.
  static void Unmark(TDOMNode* node) noexcept;
  // The position of the first node named NAME, or -1.
  std::int32_t Find(std::string_view name);
  // The name index, built or rebuilt when missing or stale.
  detail::MapIndex& Index();
  void Forget() noexcept;  // empties the list; the owner has taken the nodes
  // A compact map gets attribute nodes for its entries (each with its one text child, if any,
  // pending), in the same order, in two steps. Reading makes them on the first request, once,
  // under the document's lock, and publishes their array as the aside with release; the entries
  // stay as they are, since other threads may be reading them (the dump, the writer and
  // copying read them through the view until the nodes exist). The first change to the map
  // settles it: the entries go and the nodes become its list.

  // The nodes made for the compact entries (null while none are made), read with acquire.
  TDOMNode** MadeNodes() const noexcept {
    const detail::TMapAside* aside = AsideOrNull();
    return aside ? static_cast<TDOMNode**>(aside->aside.load(std::memory_order_acquire)) : nullptr;
  }
  // The nodes of a compact map, made on the first request.
  TDOMNode** AttributeNodes() const;
  // Item of a compact map.
  TDOMNode* MadeItem(std::int32_t index) const;
  // Makes the nodes once, under the document's lock, and returns them. The map is unchanged
  // when this raises.
  TDOMNode** MakeAttributeNodes() const;
  // New nodes for the entries, in an array that TNodeArray::Add made; the entries are only
  // read.
  TDOMNode** NewAttributeNodes() const;
  // Before a change: a compact map becomes a list of its attribute nodes.
  void SettleAttributeNodes();
  // The name index of a map that is not compact (null when there is none).
  detail::MapIndex* IndexOrNull() const noexcept {
    const detail::TMapAside* aside = AsideOrNull();
    return aside ? static_cast<detail::MapIndex*>(aside->aside.load(std::memory_order_relaxed))
                 : nullptr;
  }
  void ResetIndex() noexcept;

  mutable detail::TNodeArray items_;
  // The store (null for a map without a document), or, with kAsideTag set, the map's
  // TMapAside, which holds the store beside one pointer for two things a map never has at
  // once: while it is compact, the array of the nodes made for its entries (MadeNodes);
  // afterwards, its name index (IndexOrNull). Most maps never need the aside, so an element's
  // map takes one word for both. kCountedTag: the map belongs to no node and holds a reference
  // to the store; the nodes put into it are not its to own. Read with acquire: another thread
  // may publish the aside.
  mutable std::atomic<std::uintptr_t> word_;
  static constexpr std::uintptr_t kAsideTag = 1;
  static constexpr std::uintptr_t kCountedTag = 2;
  static constexpr std::uintptr_t kTags = kAsideTag | kCountedTag;

  detail::TNodeStore* Store() const noexcept {
    const std::uintptr_t word = word_.load(std::memory_order_acquire);
    if (word & kAsideTag) [[unlikely]]
      return reinterpret_cast<const detail::TMapAside*>(word & ~kTags)->store;
    return reinterpret_cast<detail::TNodeStore*>(word & ~kTags);
  }
  detail::TMapAside* AsideOrNull() const noexcept {
    const std::uintptr_t word = word_.load(std::memory_order_acquire);
    return word & kAsideTag ? reinterpret_cast<detail::TMapAside*>(word & ~kTags) : nullptr;
  }
  // True for a map that owns the nodes put into it (an element's, a document type's Entities).
  bool OwnsNodes() const noexcept {
    return (word_.load(std::memory_order_relaxed) & kCountedTag) == 0;
  }
  // Makes a map that no node owned the Entities of a document type: it gives up its reference
  // and owns its nodes from now on.
  void BecomeOwned() noexcept;
  // The name index goes (its memory is outside the store): for the store's destruction.
  void DropIndex() noexcept;
  // The aside, made on first need (raises std::bad_alloc when it cannot be).
  detail::TMapAside& Aside() const;
  // Sets the aside's pointer (nothing to do for a null one when there is no aside yet).
  void SetAside(void* pointer, std::memory_order order) const noexcept;
};

}  // namespace norvex
