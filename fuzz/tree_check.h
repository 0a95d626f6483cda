// SPDX-License-Identifier: MIT
#pragma once
// Structural checks of a tree that was read: every link consistent, no node reachable twice.
// Aborts on the first fault, so that a fuzzer reports it as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <norvex/dom/dom.h>

namespace norvex::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "tree check failed: %s\n", what);
  std::abort();
}

inline void Require(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// Walks ROOT's subtree and the subtree of every attribute found in it, each with a tree walker;
// the attribute subtrees wait on a list.
inline void CheckTree(const TDOMNode* root) {
  std::unordered_set<const TDOMNode*> seen;
  std::vector<const TDOMNode*> subtrees{root};
  Require(root->ParentNode() == nullptr, "root has a parent");
  while (!subtrees.empty()) {
    TDOMConstTreeWalker walk(subtrees.back());
    subtrees.pop_back();
    // The links of a node's children are checked before the walk follows them.
    for (const TDOMNode* node = walk.Current(); node; node = walk.Next()) {
      Require(seen.insert(node).second, "node reachable twice");
      Require(node->NodeType() >= 1 && node->NodeType() <= 12, "type code out of range");
      Require(node->OwnerDocument() == root->OwnerDocument(), "node of another document");
      const TDOMNode* first = node->GetFirstChild();
      const TDOMNode* previous = nullptr;
      for (const TDOMNode* child = first; child; child = child->NextSibling()) {
        Require(child->ParentNode() == node, "child's parent link wrong");
        Require(child->PreviousSibling() == previous, "previous-sibling link wrong");
        Require(seen.count(child) == 0, "node reachable twice");
        previous = child;
      }
      Require(node->GetLastChild() == previous, "last child wrong");
      Require(node->HasChildNodes() == (first != nullptr), "HasChildNodes wrong");
      if (const TDOMNamedNodeMap* map = node->GetAttributes()) {
        std::unordered_set<std::string_view> names;
        for (std::int32_t i = 0; i < map->Length(); ++i) {
          const TDOMNode* attribute = map->Item(i);
          Require(attribute->NodeType() == ATTRIBUTE_NODE, "non-attribute in attribute map");
          Require(attribute->ParentNode() == nullptr, "attribute has a parent");
          Require(names.insert(attribute->NodeName()).second, "two attributes of one name");
          subtrees.push_back(attribute);
        }
      }
    }
  }
}

}  // namespace norvex::fuzz
