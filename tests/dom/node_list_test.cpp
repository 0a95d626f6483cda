// SPDX-License-Identifier: MIT
// Node lists read by index: a node's children, the elements below a node by name, out-of-range
// positions, lists that see every change of the tree, and the remembered position.

#include <memory>
#include <string>
#include <vector>

#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

// The names of LIST's nodes by Item(0 .. Length() - 1), joined by ",".
std::string Names(const TDOMNodeList& list) {
  std::string names;
  for (std::int32_t i = 0; i < list.Length(); ++i) {
    if (i) names += ',';
    names.append(list.Item(i)->NodeName());
  }
  return names;
}

// A list that is released at the end of the scope.
struct ListDeleter {
  void operator()(TDOMNodeList* list) const { list->Release(); }
};
using TList = std::unique_ptr<TDOMNodeList, ListDeleter>;

// doc: root
//   root: a (x, text "t1"), b (a (y)), comment, a, cdata
struct Tree {
  TXMLDocument doc;
  TDOMElement* root;
  TDOMElement* a1;
  TDOMElement* b;
  TDOMElement* a2;
  TDOMElement* a3;
  Tree() {
    root = doc.CreateElement("root");
    doc.AppendChild(root);
    a1 = static_cast<TDOMElement*>(root->AppendChild(doc.CreateElement("a")));
    a1->AppendChild(doc.CreateElement("x"));
    a1->AppendChild(doc.CreateTextNode("t1"));
    b = static_cast<TDOMElement*>(root->AppendChild(doc.CreateElement("b")));
    a2 = static_cast<TDOMElement*>(b->AppendChild(doc.CreateElement("a")));
    a2->AppendChild(doc.CreateElement("y"));
    root->AppendChild(doc.CreateComment("c"));
    a3 = static_cast<TDOMElement*>(root->AppendChild(doc.CreateElement("a")));
    root->AppendChild(doc.CreateCDATASection("raw"));
  }
};

TEST(NodeList, ChildNodesAndElementsByName) {
  Tree t;
  struct Case {
    const char* name;
    TDOMNodeList* list;
    const char* names;
  };
  const Case cases[] = {
      {"children of the root", t.root->GetChildNodes(), "a,b,#comment,a,#cdata-section"},
      {"children of the document", t.doc.GetChildNodes(), "root"},
      {"children of a leaf", t.a3->GetChildNodes(), ""},
      {"children of a text", t.a1->LastChild()->GetChildNodes(), ""},
      {"every element of the document", t.doc.GetElementsByTagName("*"), "root,a,x,b,a,y,a"},
      {"every element below the root", t.root->GetElementsByTagName("*"), "a,x,b,a,y,a"},
      {"the a elements, in document order", t.doc.GetElementsByTagName("a"), "a,a,a"},
      {"the a elements below b", t.b->GetElementsByTagName("a"), "a"},
      {"the node itself is not below itself", t.a3->GetElementsByTagName("a"), ""},
      {"names are bytes", t.doc.GetElementsByTagName("A"), ""},
      {"texts are no elements", t.doc.GetElementsByTagName("#text"), ""},
      {"a list made with a filter holds elements by name", new TDOMNodeList(t.root, "y"), "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TList list(c.list);
    EXPECT_EQ(Names(*list), c.names);
    // Outside the list: null, never an exception.
    EXPECT_EQ(list->Item(list->Length()), nullptr);
    EXPECT_EQ(list->Item(-1), nullptr);
    EXPECT_EQ(list->Item(INT32_MAX), nullptr);
    EXPECT_EQ(list->Item(INT32_MIN), nullptr);
  }
  TList children(t.root->GetChildNodes());
  EXPECT_FALSE(children->ListsElements());
  EXPECT_EQ(children->Filter, "*");
  EXPECT_FALSE(children->UseFilter);
  TList all(t.doc.GetElementsByTagName("*"));
  EXPECT_TRUE(all->ListsElements());
  EXPECT_FALSE(all->UseFilter);
  EXPECT_EQ(all->Item(0), t.root);
  EXPECT_EQ(all->Item(6), t.a3);
  TList named(t.doc.GetElementsByTagName("a"));
  EXPECT_TRUE(named->UseFilter);
  EXPECT_EQ(named->Item(1), t.a2);
}

// Any change to the tree is seen by the next call, whatever the list remembered: reading in
// every order before and after each change gives what a fresh list gives.
TEST(NodeList, ListsAreLive) {
  Tree t;
  TList children(t.root->GetChildNodes());
  TList as(t.doc.GetElementsByTagName("a"));
  TList all(t.root->GetElementsByTagName("*"));
  const auto expectFresh = [&](const char* step) {
    SCOPED_TRACE(step);
    TList freshChildren(t.root->GetChildNodes());
    TList freshAs(t.doc.GetElementsByTagName("a"));
    TList freshAll(t.root->GetElementsByTagName("*"));
    for (auto [list, fresh] : {std::pair{children.get(), freshChildren.get()},
                               {as.get(), freshAs.get()},
                               {all.get(), freshAll.get()}}) {
      // Backwards first, then forwards, then the length: each read from a remembered position.
      for (std::int32_t i = fresh->Length(); i >= 0; --i) EXPECT_EQ(list->Item(i), fresh->Item(i));
      EXPECT_EQ(Names(*list), Names(*fresh));
      EXPECT_EQ(list->Length(), fresh->Length());
    }
  };
  expectFresh("unchanged");
  t.root->AppendChild(t.doc.CreateElement("a"));
  expectFresh("appended");
  t.root->InsertBefore(t.a3, t.a1);
  expectFresh("moved to the front");
  t.a2->SetNodeName("renamed");
  expectFresh("renamed");
  t.root->RemoveChild(t.b);
  expectFresh("removed with what it held");
  std::unique_ptr<TDOMNode> detached(t.root->DetachChild(t.a1));
  expectFresh("detached");
  TDOMDocumentFragment* fragment = t.doc.CreateDocumentFragment();
  fragment->AppendChild(t.doc.CreateElement("a"));
  fragment->AppendChild(t.doc.CreateElement("z"));
  t.root->ReplaceChild(fragment, t.root->FirstChild());
  delete fragment;
  expectFresh("replaced by a fragment");
  TDOMNode* last = t.root->LastChild();
  static_cast<TDOMElement*>(t.root->FirstChild())->AppendChild(t.doc.CreateElement("a"));
  t.root->RemoveChild(last);
  expectFresh("deeper and shorter");
  while (t.root->FirstChild()) t.root->RemoveChild(t.root->FirstChild());
  expectFresh("emptied");
}

// Reading a list by index in order is linear: a list that started over at each Item would
// take about n * n / 2 steps here, which this many nodes would not finish in the test's time.
TEST(NodeList, ReadingInOrderIsLinear) {
  TXMLDocument doc;
  TDOMElement* root = doc.CreateElement("root");
  doc.AppendChild(root);
  constexpr int kCount = 200000;
  for (int i = 0; i < kCount; ++i) {
    TDOMElement* e = doc.CreateElement(i % 2 ? "odd" : "even");
    e->AppendChild(doc.CreateTextNode("t"));
    root->AppendChild(e);
  }
  TList children(root->GetChildNodes());
  TList odd(doc.GetElementsByTagName("odd"));
  ASSERT_EQ(children->Length(), kCount);
  ASSERT_EQ(odd->Length(), kCount / 2);
  std::int32_t found = 0;
  for (std::int32_t i = 0; i < children->Length(); ++i) {
    if (children->Item(i)->NodeName() == "odd") ++found;
  }
  for (std::int32_t i = 0; i < odd->Length(); ++i) {
    if (odd->Item(i) == children->Item(2 * i + 1)) ++found;
  }
  EXPECT_EQ(found, kCount);
}

// The list of a node without a document counts its changes apart from every document's.
TEST(NodeList, NodesWithoutADocument) {
  TDOMElement root(nullptr);
  root.SetNodeName("root");
  TList list(root.GetElementsByTagName("*"));
  EXPECT_EQ(list->Length(), 0);
  auto* child = new TDOMElement(nullptr);
  child->SetNodeName("child");
  root.AppendChild(child);
  EXPECT_EQ(list->Length(), 1);
  EXPECT_EQ(list->Item(0), child);
  delete root.DetachChild(child);
  EXPECT_EQ(list->Item(0), nullptr);
}

}  // namespace
}  // namespace norvex
