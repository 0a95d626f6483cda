// SPDX-License-Identifier: MIT
#pragma once
// TRefClass, a reference-counted object, and TDOMNodeList, the list object GetChildNodes and
// GetElementsByTagName return. The list stands for a node's children or for the elements
// below a node; it owns nothing.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <norvex/platform/export.h>

namespace norvex {

class TDOMNode;

class NORVEX_API TRefClass {
 public:
  TRefClass() = default;
  TRefClass(const TRefClass&) = delete;
  TRefClass& operator=(const TRefClass&) = delete;

  // Increments the count and returns it.
  virtual std::int32_t AddRef() { return ++RefCount; }
  // Decrements the count and returns it; destroys the object when it drops to 0 or below.
  virtual std::int32_t Release() {
    const std::int32_t count = --RefCount;
    if (count <= 0) delete this;
    return count;
  }

  std::int32_t RefCount = 1;

 protected:
  virtual ~TRefClass() = default;
};

class TDOMDocument;

// A live list: Item and Length read the tree as it is at the moment of the call. A list with
// the filter "*" made by this constructor (GetChildNodes) holds NODE's children; a list with
// any other filter holds the elements below NODE (in document order, NODE itself not included)
// whose name equals the filter, byte for byte; a list made by Elements holds the elements below
// NODE named FILTER, "*" standing for every element (GetElementsByTagName).
//
// The list remembers the last position it found, so that reading positions 0 to n - 1 in turn
// costs O(n) in all while the tree stays unchanged; any change to the tree of the node's
// document (a node added, moved, removed or renamed, an attribute's value set) is seen by the
// next call. Reading makes no node except what a child list hands out (a text that an element
// holds as a value becomes a node when it is handed out as Item). Any number of threads may
// read one unchanged tree through lists of their own; a list shared by threads also gives the
// right nodes, but a thread that finds another one using its remembered position reads from the
// start. The list must not outlive its node.
class NORVEX_API TDOMNodeList : public TRefClass {
 public:
  TDOMNodeList(TDOMNode* node, std::string_view filter)
      : Node(node), Filter(filter), UseFilter(filter != "*") {}

  // A new list of the elements below NODE named FILTER ("*": every element); the caller holds
  // its one reference.
  static TDOMNodeList* Elements(TDOMNode* node, std::string_view filter);

  // The node at INDEX, null outside 0 .. Length() - 1. Can raise std::bad_alloc when it makes
  // the text node of a held text.
  TDOMNode* Item(std::int32_t index) const;
  // The number of nodes in the list now.
  std::int32_t Length() const;
  // True for a list of the elements below its node, false for a list of its children.
  bool ListsElements() const noexcept { return UseFilter || elements_; }

  TDOMNode* Node;
  std::string Filter;
  bool UseFilter;

 private:
  // Which state of which tree the remembered position belongs to (see detail::TTreeChanges).
  struct TTreeState {
    const TDOMDocument* document = nullptr;
    std::uint64_t changes = ~std::uint64_t{0};
    bool operator==(const TTreeState&) const = default;
  };
  // The last position found, and the length once it is known (-1 until then).
  struct TPosition {
    TTreeState state;
    std::int32_t index = -1;
    TDOMNode* node = nullptr;
    std::int32_t length = -1;
  };

  TTreeState State() const noexcept;
  // The node at INDEX, or the number of nodes when the list ends before it (in COUNT), reading
  // from POSITION when it is of the current state and not past INDEX; updates POSITION.
  TDOMNode* Find(TPosition& position, std::int32_t index) const;
  // The first node of the list, and the node after NODE.
  TDOMNode* First() const;
  TDOMNode* After(const TDOMNode* node) const;
  bool Matches(const TDOMNode* node) const noexcept;

  bool elements_ = false;
  // Held by the one call that reads and updates position_ (acquire, release).
  mutable std::atomic_flag busy_;
  mutable TPosition position_;
};

}  // namespace norvex
