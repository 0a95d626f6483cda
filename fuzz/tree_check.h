// SPDX-License-Identifier: MIT
#pragma once
// Structural checks of a tree that was read: every link consistent, no node reachable twice.
// Aborts on the first fault, so that a fuzzer reports it as a crash.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>

namespace norvex::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "tree check failed: %s\n", what);
  std::abort();
}

inline void Require(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// Calls VISIT(node) for every node of ROOT's subtree and of the subtree of every attribute
// found in it, each walked with a tree walker (the attribute subtrees wait on a list). A node
// is visited before the walk follows its links.
template <class Visit>
inline void ForEachNode(const TDOMNode* root, Visit&& visit) {
  std::vector<const TDOMNode*> subtrees{root};
  while (!subtrees.empty()) {
    TDOMConstTreeWalker walk(subtrees.back());
    subtrees.pop_back();
    for (const TDOMNode* node = walk.Current(); node; node = walk.Next()) {
      visit(*node);
      if (const TDOMNamedNodeMap* map = node->GetAttributes()) {
        for (std::int32_t i = 0; i < map->Length(); ++i) subtrees.push_back(map->Item(i));
      }
    }
  }
}

inline void CheckTree(const TDOMNode* root) {
  std::unordered_set<const TDOMNode*> seen;
  Require(root->ParentNode() == nullptr, "root has a parent");
  // The links of a node's children are checked before the walk follows them.
  ForEachNode(root, [&](const TDOMNode& current) {
    const TDOMNode* node = &current;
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
      }
    }
  });
}

// The bytes of a name, as the reader reads names.
inline bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '-' || c == '.';
}

// True when AT begins with NAME and no name byte follows it: the whole name stands there.
inline bool NameAt(std::string_view at, std::string_view name) {
  return at.substr(0, name.size()) == name &&
         (at.size() == name.size() || !IsNameByte(at[name.size()]));
}

// How many bytes of VALUE, a text node's value, the input from AT spells out, with predefined
// references standing for their character. The spelling stops, without a fault, where a text
// may be joined across other markup: at any other reference (a character reference the reader
// drops) and, in content (not INVALUE, an attribute value, where "<" is a byte like others), at
// "<" (a processing instruction between two pieces) and at whitespace right after a reference
// (a run of whitespace alone between two pieces leaves nothing). A byte that differs is a
// fault: -1.
inline long SpelledOut(std::string_view at, std::string_view value, bool inValue) {
  std::size_t i = 0;
  std::size_t j = 0;
  bool afterReference = false;
  while (i < value.size() && j < at.size()) {
    if (!inValue &&
        (at[j] == '<' || (afterReference && (at[j] == ' ' || at[j] == '\t' || at[j] == '\n' ||
                                             at[j] == '\r' || at[j] == 26)))) {
      break;
    }
    afterReference = at[j] == '&';
    if (at[j] == '&') {
      static constexpr std::pair<std::string_view, char> kPredefined[] = {
          {"&amp;", '&'}, {"&apos;", '\''}, {"&gt;", '>'}, {"&lt;", '<'}, {"&quot;", '"'}};
      const auto* found =
          std::find_if(std::begin(kPredefined), std::end(kPredefined),
                       [&](const auto& p) { return at.substr(j, p.first.size()) == p.first; });
      if (found == std::end(kPredefined)) break;
      if (found->second != value[i]) return -1;
      j += found->first.size();
    } else {
      if (at[j] != value[i]) return -1;
      ++j;
    }
    ++i;
  }
  return static_cast<long>(i);
}

// The check of CheckPositions for NODE.
inline void CheckPosition(const TDOMNode& node, const TDOMNode* root, std::string_view input,
                          const std::vector<std::size_t>& lineStarts) {
  const auto position = SourcePosition(node);
  if (!position) {
    // Everything the reader makes has a position, but the document itself.
    Require(&node == root, "a node read without a position");
    return;
  }
  Require(&node != root, "the document has a position");
  Require(position->Line >= 1 && position->Line <= lineStarts.size(), "line outside the input");
  const std::size_t lineStart = lineStarts[position->Line - 1];
  const std::size_t lineEnd =
      position->Line < lineStarts.size() ? lineStarts[position->Line] : input.size();
  Require(position->Pos >= 1 && lineStart + position->Pos - 1 < lineEnd,
          "position outside its line");
  const std::string_view at = input.substr(lineStart + position->Pos - 1);
  const std::string_view name = node.NodeName();
  auto startsWith = [&at](std::string_view prefix) {
    return at.substr(0, prefix.size()) == prefix;
  };
  auto skipSpace = [&at](std::size_t i) {
    while (i < at.size() &&
           (at[i] == ' ' || at[i] == '\t' || at[i] == '\n' || at[i] == '\r' || at[i] == 26)) {
      ++i;
    }
    return i;
  };
  switch (node.NodeType()) {
    case ELEMENT_NODE:
      Require(startsWith("<") && NameAt(at.substr(1), name), "element not at its \"<\"");
      break;
    case ATTRIBUTE_NODE: {
      // The name, then "=" with whitespace around it, and a quote.
      Require(NameAt(at, name), "attribute not at its name");
      std::size_t i = skipSpace(name.size());
      Require(i < at.size() && at[i] == '=', "attribute name not followed by \"=\"");
      i = skipSpace(i + 1);
      Require(i < at.size() && (at[i] == '"' || at[i] == '\''), "attribute without its value");
      break;
    }
    case TEXT_NODE: {
      // The first bytes of the text, a folded reference's "&" included, are there.
      const std::string value = node.GetNodeValue();
      const TDOMNode* parent = node.ParentNode();
      const bool inValue = parent && parent->NodeType() == ATTRIBUTE_NODE;
      Require(!value.empty() && SpelledOut(at, value, inValue) >= 1, "text not at its first byte");
      break;
    }
    case CDATA_SECTION_NODE:
      Require(startsWith("<![CDATA[") &&
                  at.substr(9, node.GetNodeValue().size()) == node.GetNodeValue(),
              "CDATA section not at its \"<![CDATA[\"");
      break;
    case COMMENT_NODE:
      Require(startsWith("<!--") && at.substr(4, node.GetNodeValue().size()) == node.GetNodeValue(),
              "comment not at its \"<!--\"");
      break;
    case ENTITY_REFERENCE_NODE:
      Require(startsWith("&") && at.substr(1, name.size()) == name &&
                  at.substr(1 + name.size(), 1) == ";",
              "entity reference not at its \"&\"");
      break;
    case DOCUMENT_TYPE_NODE:
      Require(startsWith("<!DOCTYPE") && NameAt(at.substr(skipSpace(9)), name),
              "document type not at its \"<!DOCTYPE\"");
      break;
    default:
      Fail("a position for a kind the reader does not read");
  }
}

// For every node under ROOT, attributes and their children included, that has a position:
// the position lies inside INPUT (the text the tree was read from, up to its first NUL byte),
// and the bytes there are what the node's kind begins with.
inline void CheckPositions(const TDOMNode* root, std::string_view input) {
  std::vector<std::size_t> lineStarts{0};
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\n') lineStarts.push_back(i + 1);
  }
  ForEachNode(root, [&](const TDOMNode& node) { CheckPosition(node, root, input, lineStarts); });
}

}  // namespace norvex::fuzz
