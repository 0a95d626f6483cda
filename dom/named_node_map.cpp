#include "dom/named_node_map.h"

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
// Below this many nodes a linear scan beats hashing.
constexpr std::int32_t kIndexThreshold = 16;
}  // namespace

TDOMNamedNodeMap::TDOMNamedNodeMap(TDOMDocument* ownerDocument)
    : store_(ownerDocument ? ownerDocument->store_ : nullptr) {
  if (store_) store_->AddRef();
}

TDOMNamedNodeMap::~TDOMNamedNodeMap() {
  index_.reset();
  if (store_) store_->Release();
}

void TDOMNamedNodeMap::Forget() noexcept {
  items_.Clear();
  index_.reset();
}

std::int32_t TDOMNamedNodeMap::Find(std::string_view name) {
  const std::int32_t count = items_.Count();
  if (count < kIndexThreshold) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (items_[i]->NodeName() == name) return i;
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
  const std::int32_t position = items_.Add(node);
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
  TDOMAttr* attribute = nullptr;
  if (node->NodeType() == ATTRIBUTE_NODE) {
    attribute = static_cast<TDOMAttr*>(node);
    // Held by a map, or standing in a child list: either way it is in use.
    if (attribute->OwnerMap || attribute->ParentNode()) {
      Raise<EDOMInUseAttribute>("NamedNodeMap.SetNamedItem");
    }
  }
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
  if (attribute) attribute->OwnerMap = this;
  return replaced;
}

}  // namespace norvex
