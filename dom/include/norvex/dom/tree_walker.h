// SPDX-License-Identifier: MIT
#pragma once
// TDOMTreeWalker: the nodes of a subtree in document order (pre-order: a node before its
// children, the children in order), one at a time and without recursion. The walker keeps only
// the node it stands on and its depth, and finds the way back up through the parent links, so
// a subtree of any depth or width is walked in constant memory.
//
//   for (norvex::TDOMTreeWalker walk(root); walk.Current(); walk.Next()) {
//     use(walk.Current(), walk.Depth());
//   }
//
// or, with a call when the walk leaves a node whose children it visited:
//
//   norvex::TDOMTreeWalker::Walk(root, [](TDOMNode* node) { open(node);
//                                                           return node->GetFirstChild(); },
//                                [](TDOMNode* node) { close(node); });
//
// The walk reads the links as it goes: the current node may be changed (its value, its
// attributes), but a node must not be removed or moved while the walk stands on it or below it.

#include <cstddef>

#include <norvex/dom/node.h>

namespace norvex {

// NODE is TDOMNode or const TDOMNode; use TDOMTreeWalker or TDOMConstTreeWalker.
template <class Node>
class TDOMBasicTreeWalker {
 public:
  // A walk of ROOT's subtree, standing on ROOT (at depth 0). The walk ends at the end of the
  // subtree: ROOT's siblings and ancestors are not part of it.
  explicit TDOMBasicTreeWalker(Node* root) noexcept : root_(root), current_(root) {}

  // The node the walk stands on; null once the walk is over.
  Node* Current() const noexcept { return current_; }
  // Levels between the current node and the root: 0 for the root, 1 for its children.
  std::size_t Depth() const noexcept { return depth_; }

  // Moves to the next node in document order: the first child of the current node, else the
  // node after the current node's subtree. Returns the new current node, null at the end.
  // Asks GetFirstChild, which can raise std::bad_alloc when it makes a text node.
  Node* Next() { return current_ ? Descend(current_->GetFirstChild()) : nullptr; }

  // Moves past the current node's subtree without visiting its descendants: to the next
  // sibling of the nearest node on the way up that has one, below the root.
  Node* Skip() noexcept {
    Node* node = current_;
    if (node && node != root_) {
      if (Node* next = node->NextSibling()) return current_ = next;  // the common case
    }
    return Climb();
  }

  // Moves to CHILD, the first child of the current node as the caller found it, or past the
  // current node's subtree as Skip does when CHILD is null.
  Node* Descend(Node* child) noexcept {
    if (!child) return Skip();
    current_ = child;
    ++depth_;
    return child;
  }

  // The same walk of ROOT's subtree as a visitor, for callers that need to know where a
  // subtree ends: ENTER(node) for each node in document order, which returns the child to go
  // down to (the node's first child, or null to pass over its children), and LEAVE(node) for
  // each node that the walk went down into, once the last of its children has been passed.
  template <class Enter, class Leave>
  static void Walk(Node* root, Enter&& enter, Leave&& leave) {
    Node* node = root;
    for (;;) {
      if (Node* child = enter(node)) {
        node = child;
        continue;
      }
      for (;;) {
        if (node == root) return;
        if (Node* next = node->NextSibling()) {
          node = next;
          break;
        }
        node = node->ParentNode();
        leave(node);
      }
    }
  }

 private:
  // Skip for a current node that is the root, the end, or a last child.
  Node* Climb() noexcept {
    Node* node = current_;
    if (!node) return nullptr;
    for (;;) {
      if (node == root_) return current_ = nullptr;
      if (Node* next = node->NextSibling()) return current_ = next;
      node = node->ParentNode();
      --depth_;
    }
  }

  Node* root_;
  Node* current_;
  std::size_t depth_ = 0;
};

using TDOMTreeWalker = TDOMBasicTreeWalker<TDOMNode>;
using TDOMConstTreeWalker = TDOMBasicTreeWalker<const TDOMNode>;

}  // namespace norvex
