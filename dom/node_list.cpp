// SPDX-License-Identifier: MIT
#include <norvex/dom/node_list.h>

#include <norvex/dom/document.h>
#include <norvex/dom/node.h>
#include "dom/node_view.h"
#include "dom/tree_changes.h"

namespace norvex {

namespace {

// Holds a list's busy flag for one call, if no other call holds it.
class TTryHold {
 public:
  explicit TTryHold(std::atomic_flag& flag) noexcept
      : flag_(flag), held_(!flag.test_and_set(std::memory_order_acquire)) {}
  ~TTryHold() {
    if (held_) flag_.clear(std::memory_order_release);
  }
  TTryHold(const TTryHold&) = delete;
  TTryHold& operator=(const TTryHold&) = delete;
  bool Held() const noexcept { return held_; }

 private:
  std::atomic_flag& flag_;
  bool held_;
};

// The node after NODE in the document order of ROOT's subtree, null at its end. Goes down
// through the view, so that a text an element holds as a value is not made into a node: a
// list of elements never hands one out.
const TDOMNode* NextBelow(const TDOMNode* node, const TDOMNode* root) {
  if (const TDOMNode* child = detail::TNodeView(*node).FirstChild()) return child;
  while (node != root) {
    if (const TDOMNode* next = node->NextSibling()) return next;
    node = node->ParentNode();
  }
  return nullptr;
}

}  // namespace

TDOMNodeList* TDOMNodeList::Elements(TDOMNode* node, std::string_view filter) {
  auto* list = new TDOMNodeList(node, filter);
  list->elements_ = true;
  return list;
}

TDOMNodeList::TTreeState TDOMNodeList::State() const noexcept {
  const detail::TTreeChanges::TCount count = detail::TTreeChanges::Read(Node);
  return {count.document, count.changes};
}

bool TDOMNodeList::Matches(const TDOMNode* node) const noexcept {
  return node->NodeType() == ELEMENT_NODE && (!UseFilter || node->NodeName() == Filter);
}

TDOMNode* TDOMNodeList::First() const {
  if (!ListsElements()) return Node->GetFirstChild();
  return After(Node);
}

TDOMNode* TDOMNodeList::After(const TDOMNode* node) const {
  if (!ListsElements()) return node->NextSibling();
  do {
    node = NextBelow(node, Node);
  } while (node && !Matches(node));
  return const_cast<TDOMNode*>(node);
}

TDOMNode* TDOMNodeList::Find(TPosition& position, std::int32_t index) const {
  const TTreeState state = State();
  if (!(position.state == state)) position = TPosition{state};
  if (position.length >= 0 && index >= position.length) return nullptr;
  std::int32_t at = position.index;
  TDOMNode* node = position.node;
  if (at < 0 || index < at) {
    at = 0;
    node = First();
  }
  while (node && at < index) {
    node = After(node);
    ++at;
  }
  if (!node) {
    position.length = at;
    return nullptr;
  }
  position.index = at;
  position.node = node;
  return node;
}

TDOMNode* TDOMNodeList::Item(std::int32_t index) const {
  if (index < 0 || !Node) return nullptr;
  TTryHold hold(busy_);
  if (hold.Held()) return Find(position_, index);
  TPosition own;  // another thread is using the remembered position
  return Find(own, index);
}

std::int32_t TDOMNodeList::Length() const {
  if (!Node) return 0;
  TTryHold hold(busy_);
  TPosition own;
  TPosition& position = hold.Held() ? position_ : own;
  const TTreeState state = State();
  if (position.state == state && position.length >= 0) return position.length;
  if (!(position.state == state)) position = TPosition{state};
  // Counted from the remembered position on, or from the start. A child list counts a text
  // its node holds as a value without making it into a node.
  std::int32_t count;
  const TDOMNode* node;
  if (position.index >= 0) {
    count = position.index;
    node = position.node;
  } else if (ListsElements()) {
    count = 0;
    node = After(Node);
  } else {
    const detail::TNodeView view(*Node);
    if (view.HeldText()) {
      position.length = 1;
      return 1;
    }
    count = 0;
    node = view.FirstChild();
  }
  for (; node; node = After(node)) ++count;
  position.length = count;
  return count;
}

}  // namespace norvex
