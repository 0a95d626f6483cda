#include "dom/named_node_map.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "dom/attr.h"
#include "dom/document.h"

namespace norvex {
namespace detail {

// Name -> first position holding that name, by open addressing over (hash, position) slots:
// one probe is usually one cache line, and growing rehashes from the stored hashes without
// touching the nodes. Every name is in it once. The global rename generation tells when a name
// may have changed under the index.
class MapIndex {
 public:
  static std::uint32_t Hash(std::string_view name) noexcept {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
  }

  // Rebuilds the index over the first position of every name of ITEMS.
  void Build(const TNodeArray& items, std::uint64_t generation) {
    generation_ = generation;
    used_ = 0;
    Resize(Capacity(static_cast<std::size_t>(items.Count())));
    for (std::int32_t i = 0; i < items.Count(); ++i) Add(items, i);
  }

  // The position of NAME with hash HASH, or -1.
  std::int32_t Find(const TNodeArray& items, std::string_view name, std::uint32_t hash) const {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot slot = slots_[i];
      if (slot.position < 0) return -1;
      if (slot.hash == hash && items[slot.position]->NodeName() == name) return slot.position;
    }
  }

  // Records POSITION of ITEMS unless its name is already in the index.
  void Add(const TNodeArray& items, std::int32_t position) {
    const std::string_view name = items[position]->NodeName();
    const std::uint32_t hash = Hash(name);
    if (Find(items, name, hash) < 0) Insert(hash, position);
  }

  // Records POSITION for a name with hash HASH that is not in the index.
  void Insert(std::uint32_t hash, std::int32_t position) {
    if ((used_ + 1) * 2 > slots_.size()) Resize(slots_.size() * 2);
    Place(hash, position);
    ++used_;
  }

  std::uint64_t Generation() const noexcept { return generation_; }

 private:
  struct Slot {
    std::uint32_t hash;
    std::int32_t position;  // -1: empty
  };

  static std::size_t Capacity(std::size_t count) noexcept {
    std::size_t capacity = 64;
    while (capacity < count * 2 + 2) capacity *= 2;
    return capacity;
  }

  void Place(std::uint32_t hash, std::int32_t position) noexcept {
    std::size_t i = hash & mask_;
    while (slots_[i].position >= 0) i = (i + 1) & mask_;
    slots_[i] = Slot{hash, position};
  }

  void Resize(std::size_t capacity) {
    std::vector<Slot> old(capacity, Slot{0, -1});
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.position >= 0) Place(slot.hash, slot.position);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace detail

namespace {
// Below this many nodes a linear scan beats building and keeping a hash index: elements with
// a few dozen attributes are common, and an index per element costs more than it saves.
constexpr std::int32_t kIndexThreshold = 64;
// Arrays up to this many references come from the store's size classes.
constexpr std::int32_t kStoreCapacity = static_cast<std::int32_t>(
    (detail::TNodeStore::kClasses - 1) * detail::TNodeStore::kGranule / sizeof(TDOMNode*));

bool FromStore(const detail::TNodeStore* store, std::int32_t capacity) noexcept {
  return store && capacity <= kStoreCapacity;
}
}  // namespace

namespace detail {

void TNodeArray::Grow(TNodeStore* store) {
  if (capacity_ >= INT32_MAX / 2) Raise<EOutOfMemory>("Out of memory");
  const std::int32_t capacity = capacity_ ? capacity_ * 2 : 4;
  const std::size_t bytes = sizeof(TDOMNode*) * static_cast<std::size_t>(capacity);
  TDOMNode** items;
  if (FromStore(store, capacity)) {
    items = static_cast<TDOMNode**>(store->AllocateSlot(TNodeStore::SizeClass(bytes)));
  } else {
    items = static_cast<TDOMNode**>(std::malloc(bytes));
    if (!items) throw std::bad_alloc();
  }
  if (count_) std::memcpy(items, items_, sizeof(TDOMNode*) * static_cast<std::size_t>(count_));
  Release(store);
  items_ = items;
  capacity_ = capacity;
}

void TNodeArray::Release(TNodeStore* store) noexcept {
  if (!items_) return;
  if (FromStore(store, capacity_)) {
    store->FreeSlot(items_,
                    TNodeStore::SizeClass(sizeof(TDOMNode*) * static_cast<std::size_t>(capacity_)));
  } else {
    std::free(items_);
  }
  items_ = nullptr;
}

}  // namespace detail

TDOMNamedNodeMap::TDOMNamedNodeMap(TDOMDocument* ownerDocument)
    : store_(ownerDocument ? ownerDocument->store_ : nullptr) {
  if (store_) store_->AddRef();
}

TDOMNamedNodeMap::~TDOMNamedNodeMap() {
  index_.reset();
  items_.Release(store_);
  if (store_) store_->Release();
}

void TDOMNamedNodeMap::Forget() noexcept {
  items_.Clear();
  index_.reset();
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
  if (!index_ || index_->Generation() != generation) {
    auto index = std::make_unique<detail::MapIndex>();
    index->Build(items_, generation);
    index_ = std::move(index);
  }
  return *index_;
}

std::int32_t TDOMNamedNodeMap::Add(TDOMNode* node) {
  const std::int32_t position = items_.Add(node, store_);
  if (index_) {
    try {
      index_->Add(items_, position);
    } catch (...) {
      index_.reset();  // rebuilt on the next lookup
    }
  }
  return position;
}

void TDOMNamedNodeMap::SetItem(std::int32_t index, TDOMNode* node) {
  TDOMNode* old = items_.Get(index);
  items_.Put(index, node);
  // Another name at this position: rebuilding later is simpler than patching the index.
  if (index_ && old->NodeName() != node->NodeName()) index_.reset();
}

TDOMNode* TDOMNamedNodeMap::SetNamedItem(TDOMNode* node) {
  if (node->OwnerDocument() != OwnerDocument()) {
    Raise<EDOMWrongDocument>("NamedNodeMap.SetNamedItem");
  }
  if (node->NodeType() == ATTRIBUTE_NODE) {
    const auto* attribute = static_cast<TDOMAttr*>(node);
    // Held by a map, or standing in a child list: either way it is in use.
    if (attribute->OwnerMap || attribute->ParentNode()) {
      Raise<EDOMInUseAttribute>("NamedNodeMap.SetNamedItem");
    }
  }
  return Put(node);
}

TDOMNode* TDOMNamedNodeMap::Put(TDOMNode* node) {
  const std::string_view name = node->NodeName();
  TDOMNode* replaced = nullptr;
  if (items_.Count() < kIndexThreshold) {
    const std::int32_t position = Find(name);
    if (position >= 0) {
      replaced = items_[position];
      items_.Put(position, node);
    } else {
      Add(node);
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
      const std::int32_t added = items_.Add(node, store_);
      try {
        index.Insert(hash, added);
      } catch (...) {
        index_.reset();  // rebuilt on the next lookup
      }
    }
  }
  if (node->NodeType() == ATTRIBUTE_NODE) static_cast<TDOMAttr*>(node)->OwnerMap = this;
  return replaced;
}

}  // namespace norvex
