// SPDX-License-Identifier: MIT
#include <norvex/dom/named_node_map.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include <norvex/dom/attr.h>
#include <norvex/dom/document.h>
#include <norvex/dom/document_type.h>
#include <norvex/dom/tree_walker.h>
#include "dom/node_access.h"
#include "dom/node_view.h"

namespace norvex {
namespace detail {

std::uint32_t TCompactAttr::ValueAt() const noexcept {
  // The reader kept the attribute, so only its whitespace stands between the name and the "=",
  // and between the "=" and the quote. Those bytes are never changed by reading (values are
  // folded within their quotes), and the input ends with its marker.
  const char* const start = NameData();
  const char* p = start + NameSize();
  while (*p != '=' && *p != '\0') ++p;
  if (*p == '\0') return kUnknown;
  ++p;
  while (*p != '"' && *p != '\'' && *p != '\0') ++p;
  if (*p == '\0') return kUnknown;
  const auto distance = static_cast<std::uint64_t>(p + 1 - start);
  return distance < kUnknown ? static_cast<std::uint32_t>(distance) : kUnknown;
}

// Name -> first position holding that name, by open addressing over (hash, position) slots:
// one probe is usually one cache line, and growing rehashes from the stored hashes without
// touching the nodes. Every name is in it once. Add and SetItem allow a name at several
// positions; such a name's slot also refers to an ordered set of all its positions, so that
// taking one of them away (SetItem) finds the next first position without a scan. The global
// rename generation tells when a name may have changed under the index.
class MapIndex {
 public:
  static std::uint32_t Hash(std::string_view name) noexcept {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
  }

  // Rebuilds the index over every position of ITEMS.
  void Build(const TNodeArray& items, std::uint64_t generation) {
    generation_ = generation;
    used_ = 0;
    Resize(Capacity(static_cast<std::size_t>(items.Count())));
    for (std::int32_t i = 0; i < items.Count(); ++i) Add(items, i);
  }

  // The position of NAME with hash HASH, or -1.
  std::int32_t Find(const TNodeArray& items, std::string_view name, std::uint32_t hash) const {
    const std::size_t at = SlotOf(items, name, hash);
    return at == kNone ? -1 : slots_[at].position;
  }

  // Records POSITION of ITEMS under the name of the node there.
  void Add(const TNodeArray& items, std::int32_t position) {
    const std::string_view name = items[position]->NodeName();
    const std::uint32_t hash = Hash(name);
    const std::size_t at = SlotOf(items, name, hash);
    if (at == kNone) {
      Insert(hash, position);
    } else {
      AddPosition(at, position);
    }
  }

  // Records POSITION for a name with hash HASH that is not in the index.
  void Insert(std::uint32_t hash, std::int32_t position) {
    if ((used_ + 1) * 2 > slots_.size()) Resize(slots_.size() * 2);
    Place(Slot{hash, position, -1});
    ++used_;
  }

  // Takes POSITION of ITEMS, which holds NAME, out of the index, before the node there goes.
  void Remove(const TNodeArray& items, std::int32_t position, std::string_view name) noexcept {
    const std::size_t at = SlotOf(items, name, Hash(name));
    if (at == kNone) return;
    Slot& slot = slots_[at];
    if (slot.more < 0) {
      if (slot.position == position) Erase(at);
      return;
    }
    std::set<std::int32_t>& positions = more_[static_cast<std::size_t>(slot.more)];
    positions.erase(position);
    if (positions.empty()) {
      free_.push_back(slot.more);  // never grows: reserved as the sets were made
      Erase(at);
    } else {
      slot.position = *positions.begin();
    }
  }

  std::uint64_t Generation() const noexcept { return generation_; }

  // Keeps STALE, an index this one replaces while other threads may still be reading it, until
  // this one goes (with the ones STALE kept: none of them is freed by another's destructor, so
  // freeing them never nests).
  void Retire(MapIndex* stale) {
    retired_.reserve(retired_.size() + stale->retired_.size() + 1);
    for (auto& older : stale->retired_) retired_.push_back(std::move(older));
    stale->retired_.clear();
    retired_.emplace_back(stale);
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::int32_t position;  // the first position of the name; -1: empty
    std::int32_t more;      // the name's set of positions in more_; -1: one position only
  };
  static constexpr std::size_t kNone = ~std::size_t{0};

  static std::size_t Capacity(std::size_t count) noexcept {
    std::size_t capacity = 64;
    while (capacity < count * 2 + 2) capacity *= 2;
    return capacity;
  }

  // The slot of NAME with hash HASH, or kNone.
  std::size_t SlotOf(const TNodeArray& items, std::string_view name,
                     std::uint32_t hash) const noexcept {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.position < 0) return kNone;
      if (slot.hash == hash && items[slot.position]->NodeName() == name) return i;
    }
  }

  // Another POSITION of the name in slot AT.
  void AddPosition(std::size_t at, std::int32_t position) {
    Slot& slot = slots_[at];
    if (slot.more < 0) {
      std::int32_t more;
      if (free_.empty()) {
        free_.reserve(more_.size() + 1);  // Remove hands every set back without allocating
        more_.emplace_back();
        more = static_cast<std::int32_t>(more_.size() - 1);
      } else {
        more = free_.back();
        free_.pop_back();
      }
      std::set<std::int32_t>& positions = more_[static_cast<std::size_t>(more)];
      try {
        positions.insert(slot.position);
      } catch (...) {
        free_.push_back(more);
        throw;
      }
      slot.more = more;
    }
    std::set<std::int32_t>& positions = more_[static_cast<std::size_t>(slot.more)];
    positions.insert(position < slot.position ? positions.begin() : positions.end(), position);
    if (position < slot.position) slot.position = position;
  }

  void Place(const Slot& slot) noexcept {
    std::size_t i = slot.hash & mask_;
    while (slots_[i].position >= 0) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  // Empties slot AT, moving later slots of its probe run back so that no search stops short.
  void Erase(std::size_t at) noexcept {
    for (std::size_t j = (at + 1) & mask_; slots_[j].position >= 0; j = (j + 1) & mask_) {
      const std::size_t home = slots_[j].hash & mask_;
      // The slot at J stays when its home lies cyclically in (AT, J].
      const bool stays = at <= j ? (at < home && home <= j) : (at < home || home <= j);
      if (!stays) {
        slots_[at] = slots_[j];
        at = j;
      }
    }
    slots_[at] = Slot{0, -1, -1};
    --used_;
  }

  void Resize(std::size_t capacity) {
    std::vector<Slot> old(capacity, Slot{0, -1, -1});
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.position >= 0) Place(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  std::uint64_t generation_ = 0;
  // The positions of the names at more than one position, and the sets no name uses.
  std::vector<std::set<std::int32_t>> more_;
  std::vector<std::int32_t> free_;
  std::vector<std::unique_ptr<MapIndex>> retired_;
};

}  // namespace detail

namespace {
// Below this many nodes a linear scan beats building and keeping a hash index: elements with
// a few dozen attributes are common, and an index per element costs more than it saves.
constexpr std::int32_t kIndexThreshold = 64;
// The arrays of a map with a document come from its store, whatever their size; those of a
// map without one from the heap.
void* AllocateArray(detail::TNodeStore* store, std::size_t bytes) {
  if (store) return store->AllocateBlock(bytes);
  void* items = std::malloc(bytes);
  if (!items) throw std::bad_alloc();
  return items;
}

void FreeArray(detail::TNodeStore* store, void* items, std::size_t bytes) noexcept {
  if (store) {
    store->FreeBlock(items, bytes);
  } else {
    std::free(items);
  }
}

}  // namespace

namespace detail {

void TNodeArray::Grow(TNodeStore* store) {
  const std::int32_t capacity = NextCapacity();
  const std::size_t bytes = sizeof(TDOMNode*) * static_cast<std::size_t>(capacity);
  auto* items = static_cast<TDOMNode**>(AllocateArray(store, bytes));
  const std::int32_t count = Count();
  if (count) std::memcpy(items, Array(), sizeof(TDOMNode*) * static_cast<std::size_t>(count));
  Release(store);
  SetArray(items, count, capacity);
}

void TNodeArray::ReserveNodes(std::int32_t count, TNodeStore* store) {
  std::int32_t capacity = 4;
  while (capacity < count) capacity *= 2;
  auto* items = static_cast<TDOMNode**>(
      AllocateArray(store, sizeof(TDOMNode*) * static_cast<std::size_t>(capacity)));
  SetArray(items, 0, capacity);
}

void TNodeArray::Release(TNodeStore* store) noexcept {
  const std::size_t width = Compact() ? sizeof(TCompactAttr) : sizeof(TDOMNode*);
  const std::size_t bytes = width * static_cast<std::size_t>(Capacity());
  SetMark(false);
  if (void* items = TakeArray()) {
    // Compact entries own no memory of their own (their strings are inline or borrowed), so
    // they need no destruction.
    FreeArray(store, items, bytes);
  }
}

void TNodeArray::Remove(std::int32_t position) noexcept {
  const std::int32_t count = Count();
  TDOMNode** items = Array();
  std::memmove(items + position, items + position + 1,
               sizeof(TDOMNode*) * static_cast<std::size_t>(count - position - 1));
  SetCount(count - 1);
}

void TNodeArray::AdoptNodes(TDOMNode** items, std::int32_t count) noexcept {
  // Add grows the array from 4 by doubling, so its capacity follows from the count.
  std::int32_t capacity = 4;
  while (capacity < count) capacity *= 2;
  SetArray(items, count, capacity, false);
}

}  // namespace detail

TDOMNamedNodeMap::TDOMNamedNodeMap(TDOMDocument* ownerDocument)
    : word_(reinterpret_cast<std::uintptr_t>(ownerDocument ? ownerDocument->store_ : nullptr) |
            kCountedTag) {
  if (detail::TNodeStore* store = Store()) store->AddRef();
}

TDOMNamedNodeMap::~TDOMNamedNodeMap() {
  Forget();
  detail::TNodeStore* store = Store();
  const bool counted = !OwnsNodes();
  if (detail::TMapAside* aside = AsideOrNull()) [[unlikely]] {
    aside->~TMapAside();
    FreeArray(store, aside, sizeof(detail::TMapAside));
  }
  if (counted && store) store->Release();
}

detail::TMapAside& TDOMNamedNodeMap::Aside() const {
  if (detail::TMapAside* aside = AsideOrNull()) return *aside;
  detail::TNodeStore* store = Store();
  auto* aside = ::new (AllocateArray(store, sizeof(detail::TMapAside))) detail::TMapAside{store};
  const std::uintptr_t tags = word_.load(std::memory_order_relaxed) & kCountedTag;
  word_.store(reinterpret_cast<std::uintptr_t>(aside) | kAsideTag | tags,
              std::memory_order_release);
  return *aside;
}

void TDOMNamedNodeMap::BecomeOwned() noexcept {
  if (OwnsNodes()) return;
  detail::TNodeStore* store = Store();
  word_.store(word_.load(std::memory_order_relaxed) & ~kCountedTag, std::memory_order_relaxed);
  if (store) {
    for (TDOMNode* node : items_) detail::NodeAccess::Adopt(node);
    if (IndexOrNull()) store->AddOwner(this);
    store->Release();  // never the last: the document type taking the map holds one
  }
}

void TDOMNamedNodeMap::DropIndex() noexcept {
  if (!items_.Compact()) ResetIndex();
}

void TDOMNamedNodeMap::SetAside(void* pointer, std::memory_order order) const noexcept {
  if (detail::TMapAside* aside = AsideOrNull()) aside->aside.store(pointer, order);
}

void TDOMNamedNodeMap::ResetIndex() noexcept {
  if (detail::MapIndex* index = IndexOrNull()) {
    delete index;
    SetAside(nullptr, std::memory_order_relaxed);
    if (OwnsNodes()) {
      if (detail::TNodeStore* store = Store()) store->RemoveOwner(this);
    }
  }
}

void TDOMNamedNodeMap::Forget() noexcept {
  const std::uintptr_t word = word_.load(std::memory_order_relaxed);
  detail::TNodeStore* store;
  if (word & kAsideTag) [[unlikely]] {
    detail::TMapAside* aside = reinterpret_cast<detail::TMapAside*>(word & ~kTags);
    store = aside->store;
    if (void* kept = aside->aside.load(std::memory_order_relaxed)) {
      if (items_.Compact()) {
        // The entries are plain strings: nothing else to hand over. The owner has taken the
        // nodes made for them; their array goes.
        detail::TNodeArray array;
        array.AdoptNodes(static_cast<TDOMNode**>(kept), items_.Count());
        array.Release(store);
      } else {
        delete static_cast<detail::MapIndex*>(kept);
        if (OwnsNodes() && store) store->RemoveOwner(this);
      }
      aside->aside.store(nullptr, std::memory_order_relaxed);
    }
  } else {
    // Most maps: no aside, so neither made nodes nor an index. The owner's teardown forgets a
    // map more than once: nothing to do once the array is gone.
    if (!items_.HasArray()) return;
    store = reinterpret_cast<detail::TNodeStore*>(word & ~kTags);
  }
  items_.Release(store);
}

TDOMNode** TDOMNamedNodeMap::AttributeNodes() const {
  if (TDOMNode** made = MadeNodes()) return made;
  return MakeAttributeNodes();
}

TDOMNode* TDOMNamedNodeMap::MadeItem(std::int32_t index) const {
  TDOMNode** nodes = AttributeNodes();
  if (index < 0 || index >= items_.Count()) Raise<EListError>(kListIndexError);
  return nodes[index];
}

TDOMNode** TDOMNamedNodeMap::MakeAttributeNodes() const {
  std::lock_guard<std::mutex> lock(detail::NodeAccess::MakeLock(Store()));
  if (TDOMNode** made = MadeNodes()) return made;  // another thread made them first
  detail::TMapAside& aside = Aside();  // first, so that nothing made is lost when it raises
  TDOMNode** made = NewAttributeNodes();
  aside.aside.store(made, std::memory_order_release);
  return made;
}

TDOMNode** TDOMNamedNodeMap::NewAttributeNodes() const {
  auto* self = const_cast<TDOMNamedNodeMap*>(this);  // logically unchanged: same attributes
  TDOMDocument* owner = OwnerDocument();
  detail::TNodeStore* store = Store();
  const std::int32_t count = items_.Count();
  const detail::TCompactAttr* entries = items_.Entries();
  detail::TNodeArray nodes;
  nodes.ReserveNodes(count, store);  // one array for them all: Add below never grows it
  try {
    for (std::int32_t i = 0; i < count; ++i) {
      auto* attribute = detail::NodeAccess::NewOwned<TDOMAttr>(owner);
      nodes.Add(attribute, store);
      // The strings are read, not taken: other threads may be reading the entries. They are
      // inline or borrowed from memory the document keeps, so the node gets them without
      // copying more than a short name.
      const detail::TCompactAttr& entry = entries[i];
      if (owner) {
        detail::NodeAccess::BorrowName(attribute, entry.Name());
        if (!entry.value.Empty()) detail::NodeAccess::SharePendingText(attribute, entry.value);
        // Read where its name was; its text where its value began.
        detail::NodeAccess::SetReadAt(attribute, *store, entry.NameData());
        detail::NodeAccess::ValueAt(attribute) = entry.ValueAt();
      } else {
        // Without a document the node holds no store, whose memory its strings would borrow:
        // it gets copies.
        detail::NodeAccess::Name(attribute).Assign(entry.Name(), nullptr);
        if (!entry.value.Empty()) {
          detail::NodeAccess::SetPendingText(attribute, entry.value.View());
        }
      }
      detail::NodeAccess::MarkHeld(attribute, self);
    }
  } catch (...) {
    for (TDOMNode* node : nodes) delete node;
    nodes.Release(store);
    throw;
  }
  return nodes.TakeNodes();
}

void TDOMNamedNodeMap::SettleAttributeNodes() {
  if (!items_.Compact()) return;
  // Nobody reads while the map changes: no lock.
  TDOMNode** made = MadeNodes();
  if (!made) made = NewAttributeNodes();
  const std::int32_t count = items_.Count();
  items_.Release(Store());  // nobody reads while the map changes: the entries can go
  items_.AdoptNodes(made, count);
  SetAside(nullptr, std::memory_order_relaxed);  // no index yet
}

std::int32_t TDOMNamedNodeMap::Find(std::string_view name) {
  const std::int32_t count = items_.Count();
  if (count < kIndexThreshold) {
    // Sizes and first bytes first: most names differ there, and memcmp is a call.
    const std::size_t size = name.size();
    for (std::int32_t i = 0; i < count; ++i) {
      const std::string_view other = items_[i]->NodeName();
      if (other.size() != size) continue;
      if (size == 0) return i;
      if (other[0] == name[0] && std::memcmp(other.data(), name.data(), size) == 0) return i;
    }
    return -1;
  }
  return Index().Find(items_, name, detail::MapIndex::Hash(name));
}

detail::MapIndex& TDOMNamedNodeMap::Index() {
  const std::uint64_t generation = detail::TNodeStore::Generation();
  detail::MapIndex* index = IndexOrNull();
  if (!index || index->Generation() != generation) {
    auto fresh = std::make_unique<detail::MapIndex>();
    fresh->Build(items_, generation);
    detail::TMapAside& aside = Aside();
    // The index's memory is outside the store: a map whose nodes go with their document's
    // store is recorded, so that the store gives the index back too.
    if (!index && OwnsNodes()) {
      if (detail::TNodeStore* store = Store()) store->AddOwner(this);
    }
    if (index) {
      delete index;
      aside.aside.store(nullptr, std::memory_order_relaxed);
    }
    index = fresh.release();
    aside.aside.store(index, std::memory_order_relaxed);
  }
  return *index;
}

std::int32_t TDOMNamedNodeMap::Add(TDOMNode* node) {
  CheckWritable("NamedNodeMap.Add");
  // Every entry is a node: lookups and the owners' teardown read each one.
  if (!node) Raise<EDOMHierarchyRequest>("NamedNodeMap.Add");
  if (items_.Compact()) SettleAttributeNodes();
  const std::int32_t position = items_.Add(node, Store());
  detail::NodeAccess::MarkHeld(node, this);
  if (OwnsNodes()) detail::NodeAccess::Adopt(node);
  if (detail::MapIndex* index = IndexOrNull()) {
    try {
      index->Add(items_, position);
    } catch (...) {
      ResetIndex();  // rebuilt on the next lookup
    }
  }
  return position;
}

void TDOMNamedNodeMap::SetItem(std::int32_t index, TDOMNode* node) {
  CheckWritable("NamedNodeMap.SetItem");
  if (!node) Raise<EDOMHierarchyRequest>("NamedNodeMap.SetItem");
  if (items_.Compact()) SettleAttributeNodes();
  TDOMNode* old = items_.Get(index);
  detail::MapIndex* names = IndexOrNull();
  // Another name at this position: the old name's record of it goes, the new name's comes.
  // A stale index (a node was renamed) is rebuilt at the next lookup anyway.
  const bool update = names && names->Generation() == detail::TNodeStore::Generation() &&
                      old->NodeName() != node->NodeName();
  if (update) names->Remove(items_, index, old->NodeName());
  items_.Put(index, node);
  detail::NodeAccess::MarkHeld(node, this);
  if (OwnsNodes()) detail::NodeAccess::Adopt(node);
  if (update) {
    try {
      names->Add(items_, index);
    } catch (...) {
      ResetIndex();  // rebuilt on the next lookup
    }
  }
}

bool TDOMNamedNodeMap::IsOwnedBelow(const TDOMNode* node) const {
  // Every node NODE owns, through child lists and maps, each map looked at once: the child
  // trees are walked in document order, the nodes of the maps met on the way kept as further
  // roots. Held texts and compact entries are no nodes and own nothing, so the walk goes down
  // through the view, which makes no node. The list of further roots stays empty (nothing
  // allocated) in the common case, an attribute with its texts.
  std::vector<const TDOMNode*> roots;
  for (const TDOMNode* root = node;; root = roots.back(), roots.pop_back()) {
    TDOMConstTreeWalker walk(root);
    for (const TDOMNode* current = walk.Current(); current;
         current = walk.Descend(detail::TNodeView(*current).FirstChild())) {
      const TDOMNamedNodeMap* map = nullptr;
      if (current->NodeType() == DOCUMENT_TYPE_NODE) {
        if (const auto* type = dynamic_cast<const TDOMDocumentType*>(current)) {
          map = type->Entities();
        }
      } else if (current->NodeType() == ELEMENT_NODE) {
        // A plain element without a map yet owns none; another class is asked.
        map = detail::TNodeView(*current).Attributes();
      }
      if (map == this) return true;
      if (map && map->Length() > 0) {
        TDOMNode* const* nodes = map->items_.Compact() ? map->MadeNodes() : map->items_.begin();
        if (nodes) roots.insert(roots.end(), nodes, nodes + map->Length());
      }
    }
    if (roots.empty()) return false;
  }
}

TDOMNode* TDOMNamedNodeMap::SetNamedItem(TDOMNode* node) {
  CheckWritable("NamedNodeMap.SetNamedItem");
  CheckNewItem(node, "NamedNodeMap.SetNamedItem");
  TDOMNode* replaced = Put(node);
  // The caller owns the node it replaced.
  if (replaced && OwnsNodes()) detail::NodeAccess::Disown(replaced);
  return replaced;
}

void TDOMNamedNodeMap::CheckNewItem(const TDOMNode* node, const char* context) const {
  if (!node) Raise<EDOMHierarchyRequest>(context);
  if (node->OwnerDocument() != OwnerDocument()) Raise<EDOMWrongDocument>(context);
  // Held by a map, or standing in a child list: either way something destroys it already.
  if (detail::NodeAccess::HeldByMap(node) || node->ParentNode()) {
    Raise<EDOMInUseAttribute>(context);
  }
  // A document is the root of its tree: nothing in it can own it. Nor can a node go into a map
  // that it owns itself (its own, or one below it): it would own itself.
  if (node->NodeType() == DOCUMENT_NODE || IsOwnedBelow(node)) {
    Raise<EDOMHierarchyRequest>(context);
  }
}

TDOMNamedNodeMap* TDOMNamedNodeMap::ReadOnlyEmpty() noexcept {
  // Never destroyed: document types hand it out for as long as they live.
  static TDOMNamedNodeMap* empty = new TDOMNamedNodeMap(static_cast<TDOMDocument*>(nullptr));
  return empty;
}

void TDOMNamedNodeMap::CheckWritable(const char* context) const {
  if (this == ReadOnlyEmpty()) Raise<EDOMNoModificationAllowed>(context);
}

std::int32_t TDOMNamedNodeMap::FindCompactEntry(std::string_view name) const noexcept {
  const detail::TCompactAttr* entries = items_.Entries();
  const std::int32_t count = items_.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    if (entries[i].Name() == name) return i;
  }
  return -1;
}

std::int32_t TDOMNamedNodeMap::FindForReading(std::string_view name) const {
  const std::int32_t count = items_.Count();
  TDOMNode* const* nodes = items_.begin();
  if (items_.Compact()) {
    // The entries stand for the attributes until nodes are made for them; once there are
    // nodes, the nodes are the attributes (they may have been renamed since).
    nodes = MadeNodes();
    if (!nodes) return FindCompactEntry(name);
  } else if (count >= kIndexThreshold) {
    return ReadingIndex().Find(items_, name, detail::MapIndex::Hash(name));
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (nodes[i]->NodeName() == name) return i;
  }
  return -1;
}

const detail::MapIndex& TDOMNamedNodeMap::ReadingIndex() const {
  const std::uint64_t generation = detail::TNodeStore::Generation();
  const auto current = [this, generation]() -> detail::MapIndex* {
    const detail::TMapAside* aside = AsideOrNull();
    auto* index = aside
                      ? static_cast<detail::MapIndex*>(aside->aside.load(std::memory_order_acquire))
                      : nullptr;
    return index && index->Generation() == generation ? index : nullptr;
  };
  if (detail::MapIndex* index = current()) return *index;
  std::lock_guard<std::mutex> lock(detail::NodeAccess::MakeLock(Store()));
  if (detail::MapIndex* index = current()) return *index;  // another thread made it first
  // The map is logically unchanged: the index only finds its names faster. A stale index that
  // other threads may be reading at this moment is kept until the map changes or goes.
  detail::TMapAside& aside = Aside();
  auto fresh = std::make_unique<detail::MapIndex>();
  fresh->Build(items_, generation);
  auto* stale = static_cast<detail::MapIndex*>(aside.aside.load(std::memory_order_relaxed));
  // The index's memory is outside the store: recorded as Index records it (under the lock, as
  // everything reading makes).
  if (!stale && OwnsNodes()) {
    if (detail::TNodeStore* store = Store()) store->AddOwner(const_cast<TDOMNamedNodeMap*>(this));
  }
  if (stale) fresh->Retire(stale);
  aside.aside.store(fresh.get(), std::memory_order_release);
  return *fresh.release();
}

bool TDOMNamedNodeMap::NamedValue(std::string_view name, std::string& value) const {
  if (items_.Compact() && !MadeNodes()) {
    const std::int32_t position = FindCompactEntry(name);
    if (position < 0) return false;
    value.assign(items_.Entries()[position].value.View());  // the one text it holds
    return true;
  }
  const std::int32_t position = FindForReading(name);
  if (position < 0) return false;
  const TDOMNode* node = items_.Compact() ? MadeNodes()[position] : items_[position];
  detail::TNodeView::AttributeValue(*node, [&value](std::string_view text) { value.assign(text); });
  return true;
}

TDOMNode* TDOMNamedNodeMap::GetNamedItem(std::string_view name) const {
  const std::int32_t position = FindForReading(name);
  return position < 0 ? nullptr : ItemAt(position);
}

std::int32_t TDOMNamedNodeMap::PositionOf(const TDOMNode* node) const noexcept {
  TDOMNode* const* nodes = items_.Compact() ? MadeNodes() : items_.begin();
  if (!nodes || !node) return -1;
  for (std::int32_t i = 0; i < items_.Count(); ++i) {
    if (nodes[i] == node) return i;
  }
  return -1;
}

void TDOMNamedNodeMap::Unmark(TDOMNode* node) noexcept {
  node->heldByMap_ = false;
  if (node->NodeType() == ATTRIBUTE_NODE) static_cast<TDOMAttr*>(node)->OwnerMap = nullptr;
}

TDOMNode* TDOMNamedNodeMap::RemoveAt(std::int32_t position) {
  TDOMNode* node = items_[position];
  items_.Remove(position);
  ResetIndex();  // the later positions moved: rebuilt on the next lookup
  Unmark(node);
  if (OwnsNodes()) detail::NodeAccess::Disown(node);  // the caller's from now on
  return node;
}

TDOMNode* TDOMNamedNodeMap::RemoveNamedItem(std::string_view name) {
  CheckWritable("NamedNodeMap.RemoveNamedItem");
  // Looked up first, so that a name that is not there leaves a compact map as it is.
  const std::int32_t position = FindForReading(name);
  if (position < 0) Raise<EDOMNotFound>("NamedNodeMap.RemoveNamedItem");
  SettleAttributeNodes();  // the same positions, as nodes
  return RemoveAt(position);
}

TDOMNode* TDOMNamedNodeMap::Put(TDOMNode* node) {
  if (items_.Compact()) SettleAttributeNodes();
  const std::string_view name = node->NodeName();
  TDOMNode* replaced = nullptr;
  if (items_.Count() < kIndexThreshold) {
    // No index below the threshold (maps never shrink): nothing to keep up to date.
    const std::int32_t position = Find(name);
    if (position >= 0) {
      replaced = items_[position];
      items_.Put(position, node);
    } else {
      items_.Add(node, Store());
    }
  } else {
    // One hash and one probe sequence, whether the name is found or added.
    detail::MapIndex& index = Index();
    const std::uint32_t hash = detail::MapIndex::Hash(name);
    const std::int32_t position = index.Find(items_, name, hash);
    if (position >= 0) {
      replaced = items_[position];
      items_.Put(position, node);  // same name, same position: the index stays right
    } else {
      const std::int32_t added = items_.Add(node, Store());
      try {
        index.Insert(hash, added);
      } catch (...) {
        ResetIndex();  // rebuilt on the next lookup
      }
    }
  }
  detail::NodeAccess::MarkHeld(node, this);
  if (OwnsNodes()) detail::NodeAccess::Adopt(node);
  return replaced;
}

}  // namespace norvex
