#include "dom/named_node_map.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "dom/attr.h"
#include "dom/document.h"

namespace norvex {
namespace detail {

// Name -> first position holding that name. Keys view the names of the nodes in the map; the
// store's rename generation tells when a name may have changed under the index.
struct MapIndex {
  std::unordered_map<std::string_view, std::int32_t> positions;
  std::uint64_t generation = 0;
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
  const std::uint64_t generation = detail::TNodeStore::Generation();
  if (!index_ || index_->generation != generation) {
    auto index = std::make_unique<detail::MapIndex>();
    index->generation = generation;
    index->positions.reserve(static_cast<std::size_t>(count) * 2);
    for (std::int32_t i = 0; i < count; ++i) index->positions.emplace(items_[i]->NodeName(), i);
    index_ = std::move(index);
  }
  const auto it = index_->positions.find(name);
  return it == index_->positions.end() ? -1 : it->second;
}

std::int32_t TDOMNamedNodeMap::Add(TDOMNode* node) {
  const std::int32_t position = items_.Add(node, store_);
  if (index_) {
    try {
      index_->positions.emplace(node->NodeName(), position);
    } catch (...) {
      index_.reset();  // rebuilt on the next lookup
    }
  }
  return position;
}

void TDOMNamedNodeMap::SetItem(std::int32_t index, TDOMNode* node) {
  TDOMNode* old = items_.Get(index);
  items_.Put(index, node);
  // The key viewed the old node's name; rebuilding later is simpler than patching it.
  if (index_ && old != node) index_.reset();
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
  const std::int32_t position = Find(node->NodeName());
  TDOMNode* replaced = nullptr;
  if (position >= 0) {
    replaced = items_[position];
    items_.Put(position, node);
    if (index_) {
      // Same name, new node: the key must now view the new node's bytes.
      auto handle = index_->positions.extract(node->NodeName());
      handle.key() = node->NodeName();
      index_->positions.insert(std::move(handle));
    }
  } else {
    Add(node);
  }
  if (node->NodeType() == ATTRIBUTE_NODE) static_cast<TDOMAttr*>(node)->OwnerMap = this;
  return replaced;
}

}  // namespace norvex
