// SPDX-License-Identifier: MIT
#pragma once
// Helpers shared by the DOM tests: a whole-tree link check, a snapshot of a tree's links for
// "a refused call changes nothing", an expected-exception check, and small node classes that
// count their destruction or carry the kinds no creation operation makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <norvex/dom/dom.h>
#include "dom/node_access.h"

namespace norvex::testing {

// Checks every link of the tree under ROOT, the attributes of its elements and their children
// included: each child names its parent, the first child has no previous sibling and the last
// no next one, the previous and next links agree, FirstChild and LastChild are the ends of the
// list, HasChildNodes matches, an attribute stands in no child list, and no node is reached
// twice (so a cycle or a node in two lists fails instead of hanging). Stores the number of
// nodes reached in COUNT.
inline ::testing::AssertionResult LinksConsistent(const TDOMNode* root,
                                                  std::size_t* count = nullptr) {
  std::unordered_set<const TDOMNode*> seen(1024);
  std::vector<const TDOMNode*> stack{root};
  seen.insert(root);
  auto fail = [](const TDOMNode* node, const char* what) {
    return ::testing::AssertionFailure()
           << what << " at " << node->ClassName() << " \"" << node->NodeName() << "\"";
  };
  while (!stack.empty()) {
    const TDOMNode* node = stack.back();
    stack.pop_back();
    const TDOMNode* first = node->GetFirstChild();
    const TDOMNode* last = node->GetLastChild();
    if ((first == nullptr) != (last == nullptr)) return fail(node, "only one end of the list set");
    if (node->HasChildNodes() != (first != nullptr)) return fail(node, "HasChildNodes disagrees");
    if (first) {
      if (first->PreviousSibling()) return fail(first, "first child has a previous sibling");
      if (last->NextSibling()) return fail(last, "last child has a next sibling");
      for (const TDOMNode* child = first;; child = child->NextSibling()) {
        if (!seen.insert(child).second) return fail(child, "node reached twice");
        if (child->ParentNode() != node) return fail(child, "child names another parent");
        stack.push_back(child);
        const TDOMNode* next = child->NextSibling();
        if (!next) {
          if (child != last) return fail(child, "list ends before LastChild");
          break;
        }
        if (next->PreviousSibling() != child) return fail(next, "previous link disagrees");
      }
    }
    if (const TDOMNamedNodeMap* map = node->GetAttributes()) {
      for (std::int32_t i = 0; i < map->Length(); ++i) {
        const TDOMNode* attribute = map->Item(i);
        if (!seen.insert(attribute).second) return fail(attribute, "attribute reached twice");
        if (attribute->ParentNode() || attribute->PreviousSibling() || attribute->NextSibling()) {
          return fail(attribute, "attribute stands in a child list");
        }
        stack.push_back(attribute);
      }
    }
  }
  if (count) *count = seen.size();
  return ::testing::AssertionSuccess();
}

// The names of NODE's children in order, joined by ",".
inline std::string ChildNames(const TDOMNode* node) {
  std::string names;
  for (const TDOMNode* c = node->GetFirstChild(); c; c = c->NextSibling()) {
    if (c != node->GetFirstChild()) names += ',';
    names.append(c->NodeName());
  }
  return names;
}

// Every field and link of every node under each root (attributes, a document type's entities,
// the held-by-a-map marks and their children included), in pre-order, with addresses: equal
// snapshots mean an unchanged tree.
inline std::string Snapshot(std::initializer_list<const TDOMNode*> roots) {
  std::string out;
  auto address = [](const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return std::string(buffer);
  };
  for (const TDOMNode* root : roots) {
    std::vector<const TDOMNode*> stack{root};
    while (!stack.empty()) {
      const TDOMNode* n = stack.back();
      stack.pop_back();
      out += address(n) + " " + std::to_string(n->NodeType()) + " [" + std::string(n->NodeName()) +
             "] [" + std::string(n->NodeValue()) + "] p=" + address(n->ParentNode()) +
             " prev=" + address(n->PreviousSibling()) + " next=" + address(n->NextSibling()) +
             " first=" + address(n->GetFirstChild()) + " last=" + address(n->GetLastChild());
      if (n->NodeType() == ATTRIBUTE_NODE) {
        const auto* a = static_cast<const TDOMAttr*>(n);
        out += " map=" + address(a->OwnerMap) + (a->Specified ? " specified" : "");
      }
      if (detail::NodeAccess::HeldByMap(n)) out += " held";
      std::vector<const TDOMNode*> children;
      const TDOMNamedNodeMap* map = n->GetAttributes();
      if (const auto* type = dynamic_cast<const TDOMDocumentType*>(n)) map = type->Entities();
      if (map) {
        out += " attrs=";
        for (std::int32_t i = 0; i < map->Length(); ++i) {
          out += address(map->Item(i)) + ",";
          children.push_back(map->Item(i));
        }
      }
      out += "\n";
      for (const TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling()) children.push_back(c);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  return out;
}

// Expects ACTION to raise an exception of the class named CLASSNAME with exactly MESSAGE and,
// for a DOM exception, CODE; every exception must carry the address it was raised from.
template <class F>
::testing::AssertionResult Raises(F&& action, std::string_view className, std::int32_t code,
                                  std::string_view message) {
  try {
    action();
  } catch (const EDOMError& e) {
    if (e.ClassName() != className || e.Code != code || e.Message() != message) {
      return ::testing::AssertionFailure()
             << "raised " << e.ClassName() << " code " << e.Code << " \"" << e.Message() << "\"";
    }
    if (!e.RaiseAddress()) return ::testing::AssertionFailure() << "no raise address";
    return ::testing::AssertionSuccess();
  } catch (const Exception& e) {
    if (e.ClassName() != className || code != 0 || e.Message() != message) {
      return ::testing::AssertionFailure()
             << "raised " << e.ClassName() << " \"" << e.Message() << "\"";
    }
    if (!e.RaiseAddress()) return ::testing::AssertionFailure() << "no raise address";
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "nothing raised";
}

// A node of code 11: no creation operation makes one, but the tree operations refuse them.
class TTestFragment : public TDOMNode_WithChildren {
 public:
  explicit TTestFragment(TDOMDocument* owner) : TDOMNode_WithChildren(owner) {
    SetNodeType(DOCUMENT_FRAGMENT_NODE);
    SetNodeName("#document-fragment");
  }
  const char* ClassName() const noexcept override { return "TTestFragment"; }
};

// A document whose DocType can be set, as the reader's document class does just before it
// appends the document type node.
class TTestDocument : public TXMLDocument {
 public:
  void SetDocType(TDOMDocumentType* docType) { SetDocTypeField(docType); }
  const char* ClassName() const noexcept override { return "TTestDocument"; }
};

// Nodes that count their destruction in *DESTROYED. The destructors are kept out of line:
// inlined next to the `new` of the test, g++ 12 takes the destroying delete for a mismatched
// deallocation (-Wmismatched-new-delete).
class TCountedElement : public TDOMElement {
 public:
  TCountedElement(TDOMDocument* owner, std::string_view name, int* destroyed)
      : TDOMElement(owner), destroyed_(destroyed) {
    SetNodeName(name);
  }
  [[gnu::noinline]] ~TCountedElement() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class TCountedText : public TDOMText {
 public:
  TCountedText(TDOMDocument* owner, std::string_view data, int* destroyed)
      : TDOMText(owner), destroyed_(destroyed) {
    SetNodeValue(data);
  }
  [[gnu::noinline]] ~TCountedText() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class TCountedAttr : public TDOMAttr {
 public:
  TCountedAttr(TDOMDocument* owner, std::string_view name, int* destroyed)
      : TDOMAttr(owner), destroyed_(destroyed) {
    SetNodeName(name);
  }
  [[gnu::noinline]] ~TCountedAttr() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class TCountedEntity : public TDOMEntity {
 public:
  TCountedEntity(TDOMDocument* owner, std::string_view name, int* destroyed)
      : TDOMEntity(owner), destroyed_(destroyed) {
    SetNodeName(name);
  }
  [[gnu::noinline]] ~TCountedEntity() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// An attribute named NAME with one text child holding VALUE, made by DOC.
inline TDOMAttr* MakeAttribute(TDOMDocument& doc, std::string_view name, std::string_view value) {
  TDOMAttr* a = doc.CreateAttribute(name);
  a->SetNodeValue(value);
  return a;
}

// Bytes 0 to 255, each once, as a string of SIZE bytes (cycling).
inline std::string AllBytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 256);
  return s;
}

}  // namespace norvex::testing
