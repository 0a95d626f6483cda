#pragma once
// TDOMNamedNodeMap: an ordered list of nodes that are also found by name. It holds references
// and owns none of them (an element destroys its attributes, a document type its entities).
// Names are found through a hash index once a map is large, so adding n names costs O(n).

#include <cstdint>
#include <memory>

#include "dom/node.h"
#include "platform/list.h"

namespace norvex {

namespace detail {
class MapIndex;
struct NodeAccess;

// The node references of a map. Arrays of up to 32 references come from the document's store
// (most maps are small and live as long as the document); larger ones, and those of a map
// without a store, from the heap. Positions run from 0 to Count() - 1.
class TNodeArray {
 public:
  TNodeArray() = default;
  TNodeArray(const TNodeArray&) = delete;
  TNodeArray& operator=(const TNodeArray&) = delete;

  std::int32_t Count() const noexcept { return count_; }
  // Raises EListError "List index out of bounds" outside 0 .. Count() - 1.
  TDOMNode* Get(std::int32_t index) const {
    if (index < 0 || index >= count_) Raise<EListError>(kListIndexError);
    return items_[index];
  }
  void Put(std::int32_t index, TDOMNode* item) {
    if (index < 0 || index >= count_) Raise<EListError>(kListIndexError);
    items_[index] = item;
  }
  std::int32_t Add(TDOMNode* item, TNodeStore* store) {
    if (count_ == capacity_) Grow(store);
    items_[count_] = item;
    return count_++;
  }
  TDOMNode* operator[](std::int32_t index) const noexcept { return items_[index]; }
  TDOMNode* const* begin() const noexcept { return items_; }
  TDOMNode* const* end() const noexcept { return items_ + count_; }
  void Clear() noexcept { count_ = 0; }
  // Gives the array back; STORE is the one every Add was given.
  void Release(TNodeStore* store) noexcept;

 private:
  void Grow(TNodeStore* store);

  TDOMNode** items_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
};
}  // namespace detail

class TDOMNamedNodeMap {
 public:
  explicit TDOMNamedNodeMap(TDOMDocument* ownerDocument);
  ~TDOMNamedNodeMap();
  TDOMNamedNodeMap(const TDOMNamedNodeMap&) = delete;
  TDOMNamedNodeMap& operator=(const TDOMNamedNodeMap&) = delete;

  TDOMDocument* OwnerDocument() const noexcept { return store_ ? store_->Document() : nullptr; }

  std::int32_t Length() const noexcept { return items_.Count(); }
  // The node at INDEX; raises EListError "List index out of bounds" outside 0 .. Length() - 1.
  TDOMNode* Item(std::int32_t index) const { return items_.Get(index); }
  // Puts NODE at INDEX in place of the node there; raises EListError outside the range.
  void SetItem(std::int32_t index, TDOMNode* node);
  // Appends NODE without any test and returns its position.
  std::int32_t Add(TDOMNode* node);
  // Adds NODE, or puts it in place of the first node of the same name (byte-wise) and returns
  // that node, which then belongs to the caller. Raises EDOMWrongDocument for a node of
  // another document and EDOMInUseAttribute for an attribute already held by a map or standing
  // in a child list, both with "NamedNodeMap.SetNamedItem", before any change.
  TDOMNode* SetNamedItem(TDOMNode* node);

  // Unchecked access for loops within 0 .. Length() - 1.
  TDOMNode* operator[](std::int32_t index) const noexcept { return items_[index]; }

 private:
  friend class TDOMElement;
  friend class TDOMDocumentType;
  friend struct detail::NodeAccess;
  // SetNamedItem once its checks have passed.
  TDOMNode* Put(TDOMNode* node);
  // The position of the first node named NAME, or -1.
  std::int32_t Find(std::string_view name);
  // The name index, built or rebuilt when missing or stale.
  detail::MapIndex& Index();
  void Forget() noexcept;  // empties the list; the owner has taken the nodes

  detail::TNodeArray items_;
  detail::TNodeStore* store_;
  std::unique_ptr<detail::MapIndex> index_;
};

}  // namespace norvex
