// SPDX-License-Identifier: MIT
// The tree operations: where each one puts a node, how the links look afterwards, which nodes
// move alive and which are destroyed.

#include <functional>
#include <map>
#include <string>

#include "dom/node_access.h"
#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

using testing::ChildNames;
using testing::LinksConsistent;
using testing::TCountedElement;
using testing::TCountedText;

// Two parents p (children w, x, y, z) and q (children u, v) under a root element; every child
// counts its destruction by name and carries a text child of its own, so a node that moves
// alive arrives with its subtree. n is one more node, unattached.
struct Lists {
  std::map<std::string, int> destroyed;  // outlives the document, whose nodes count here
  TXMLDocument doc;
  std::map<std::string, TDOMNode*> node;
  TDOMElement* root;
  TDOMElement* p;
  TDOMElement* q;

  Lists() {
    root = doc.CreateElement("root");
    doc.AppendChild(root);
    p = new TCountedElement(&doc, "p", &destroyed["p"]);
    q = new TCountedElement(&doc, "q", &destroyed["q"]);
    root->AppendChild(p);
    root->AppendChild(q);
    for (const char* name : {"w", "x", "y", "z"}) p->AppendChild(Make(name));
    for (const char* name : {"u", "v"}) q->AppendChild(Make(name));
    Make("n");
  }
  ~Lists() {
    if (!node["n"]->ParentNode() && !destroyed["n"]) delete node["n"];
  }

  TDOMNode* Make(const std::string& name) {
    auto* e = new TCountedElement(&doc, name, &destroyed[name]);
    e->AppendChild(new TCountedText(&doc, "t" + name, &destroyed["t" + name]));
    node[name] = e;
    return e;
  }

  // The names of the destroyed nodes, in name order.
  std::string Destroyed() const {
    std::string names;
    for (const auto& [name, count] : destroyed) {
      for (int i = 0; i < count; ++i) names += name + " ";
    }
    return names;
  }
};

struct Case {
  const char* name;
  std::function<TDOMNode*(Lists&)> op;  // returns the operation's result
  const char* result;                   // name of the node returned
  const char* root;                     // root's children afterwards
  const char* p;                        // p's children afterwards
  const char* q;                        // q's children afterwards
  const char* destroyed;                // nodes destroyed by the operation
};

const Case kCases[] = {
    // name, operation, node returned, then root's, p's and q's children, then the destroyed.
    // Within one list.
    {"append the first child: moves to the end",
     [](Lists& l) { return l.p->AppendChild(l.node["w"]); }, "w", "p,q", "x,y,z,w", "u,v", ""},
    {"append a middle child", [](Lists& l) { return l.p->AppendChild(l.node["x"]); }, "x", "p,q",
     "w,y,z,x", "u,v", ""},
    {"append the last child: stays", [](Lists& l) { return l.p->AppendChild(l.node["z"]); }, "z",
     "p,q", "w,x,y,z", "u,v", ""},
    {"insert before itself: nothing changes",
     [](Lists& l) { return l.p->InsertBefore(l.node["x"], l.node["x"]); }, "x", "p,q", "w,x,y,z",
     "u,v", ""},
    {"insert before its own next sibling: nothing changes",
     [](Lists& l) { return l.p->InsertBefore(l.node["x"], l.node["y"]); }, "x", "p,q", "w,x,y,z",
     "u,v", ""},
    {"insert a later child before the first",
     [](Lists& l) { return l.p->InsertBefore(l.node["y"], l.node["w"]); }, "y", "p,q", "y,w,x,z",
     "u,v", ""},
    {"insert the last child before the first",
     [](Lists& l) { return l.p->InsertBefore(l.node["z"], l.node["w"]); }, "z", "p,q", "z,w,x,y",
     "u,v", ""},
    {"insert the first child before the last",
     [](Lists& l) { return l.p->InsertBefore(l.node["w"], l.node["z"]); }, "w", "p,q", "x,y,w,z",
     "u,v", ""},
    {"insert a child before its previous sibling",
     [](Lists& l) { return l.p->InsertBefore(l.node["y"], l.node["x"]); }, "y", "p,q", "w,y,x,z",
     "u,v", ""},
    {"insert with no reference moves to the end",
     [](Lists& l) { return l.p->InsertBefore(l.node["x"], nullptr); }, "x", "p,q", "w,y,z,x", "u,v",
     ""},
    {"replace a child with itself: stays, alive",
     [](Lists& l) { return l.p->ReplaceChild(l.node["x"], l.node["x"]); }, "x", "p,q", "w,x,y,z",
     "u,v", ""},
    {"replace the first child with itself",
     [](Lists& l) { return l.p->ReplaceChild(l.node["w"], l.node["w"]); }, "w", "p,q", "w,x,y,z",
     "u,v", ""},
    {"replace a child with its previous sibling",
     [](Lists& l) { return l.p->ReplaceChild(l.node["x"], l.node["y"]); }, "x", "p,q", "w,x,z",
     "u,v", "ty y "},
    {"replace a child with its next sibling",
     [](Lists& l) { return l.p->ReplaceChild(l.node["y"], l.node["x"]); }, "y", "p,q", "w,y,z",
     "u,v", "tx x "},
    {"replace the first child with the last",
     [](Lists& l) { return l.p->ReplaceChild(l.node["z"], l.node["w"]); }, "z", "p,q", "z,x,y",
     "u,v", "tw w "},
    {"replace the last child with the first",
     [](Lists& l) { return l.p->ReplaceChild(l.node["w"], l.node["z"]); }, "w", "p,q", "x,y,w",
     "u,v", "tz z "},
    {"replace no child: appends", [](Lists& l) { return l.p->ReplaceChild(l.node["n"], nullptr); },
     "n", "p,q", "w,x,y,z,n", "u,v", ""},
    {"replace with a fresh node",
     [](Lists& l) { return l.p->ReplaceChild(l.node["n"], l.node["y"]); }, "n", "p,q", "w,x,n,z",
     "u,v", "ty y "},

    // Between lists: the node leaves its old list alive, with its subtree.
    {"append the first child of another parent",
     [](Lists& l) { return l.q->AppendChild(l.node["w"]); }, "w", "p,q", "x,y,z", "u,v,w", ""},
    {"append a middle child of another parent",
     [](Lists& l) { return l.q->AppendChild(l.node["y"]); }, "y", "p,q", "w,x,z", "u,v,y", ""},
    {"append the last child of another parent",
     [](Lists& l) { return l.q->AppendChild(l.node["z"]); }, "z", "p,q", "w,x,y", "u,v,z", ""},
    {"append the only child of another parent",
     [](Lists& l) {
       l.p->AppendChild(l.node["u"]);
       return l.p->AppendChild(l.node["v"]);
     },
     "v", "p,q", "w,x,y,z,u,v", "", ""},
    {"insert a child of another parent before the first",
     [](Lists& l) { return l.q->InsertBefore(l.node["x"], l.node["u"]); }, "x", "p,q", "w,y,z",
     "x,u,v", ""},
    {"insert a child of another parent in the middle",
     [](Lists& l) { return l.q->InsertBefore(l.node["z"], l.node["v"]); }, "z", "p,q", "w,x,y",
     "u,z,v", ""},
    {"replace with a child of another parent",
     [](Lists& l) { return l.q->ReplaceChild(l.node["w"], l.node["v"]); }, "w", "p,q", "x,y,z",
     "u,w", "tv v "},
    {"append a sibling into a sibling",
     [](Lists& l) { return l.node["x"]->AppendChild(l.node["y"]); }, "y", "p,q", "w,x,z", "u,v",
     ""},
    {"append a grandchild to its grandparent",
     [](Lists& l) { return l.root->AppendChild(l.node["x"]); }, "x", "p,q,x", "w,y,z", "u,v", ""},
    {"append a whole parent into another", [](Lists& l) { return l.q->AppendChild(l.p); }, "p", "q",
     "w,x,y,z", "u,v,p", ""},
    {"replace a parent with one of its own children",
     [](Lists& l) { return l.root->ReplaceChild(l.node["u"], l.q); }, "u", "p,u", "w,x,y,z", "",
     "q tv v "},

    // Removal destroys the node and its subtree.
    {"remove the first child",
     [](Lists& l) -> TDOMNode* {
       l.p->RemoveChild(l.node["w"]);
       return nullptr;
     },
     "", "p,q", "x,y,z", "u,v", "tw w "},
    {"remove a middle child",
     [](Lists& l) -> TDOMNode* {
       l.p->RemoveChild(l.node["y"]);
       return nullptr;
     },
     "", "p,q", "w,x,z", "u,v", "ty y "},
    {"remove the last child",
     [](Lists& l) -> TDOMNode* {
       l.p->RemoveChild(l.node["z"]);
       return nullptr;
     },
     "", "p,q", "w,x,y", "u,v", "tz z "},
    {"remove every child",
     [](Lists& l) -> TDOMNode* {
       l.q->RemoveChild(l.node["v"]);
       l.q->RemoveChild(l.node["u"]);
       return nullptr;
     },
     "", "p,q", "w,x,y,z", "", "tu tv u v "},
    {"remove a parent with its children",
     [](Lists& l) -> TDOMNode* {
       l.root->RemoveChild(l.q);
       return nullptr;
     },
     "", "p", "w,x,y,z", "", "q tu tv u v "},
};

TEST(TreeOperations, LinksAfterEachOperation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Lists l;
    TDOMNode* result = c.op(l);
    const std::string expectedResult = c.result;
    if (expectedResult == "p") {
      EXPECT_EQ(result, l.p);
    } else if (!expectedResult.empty()) {
      EXPECT_EQ(result, l.node[expectedResult]);
    } else {
      EXPECT_EQ(result, nullptr);
    }
    std::size_t count = 0;
    ASSERT_TRUE(LinksConsistent(&l.doc, &count));
    EXPECT_EQ(ChildNames(l.root), c.root);
    EXPECT_EQ(ChildNames(l.p), c.p);
    const bool qAlive = std::string(c.root).find('q') != std::string::npos;
    if (qAlive) {
      EXPECT_EQ(ChildNames(l.q), c.q);
    }
    EXPECT_EQ(l.Destroyed(), c.destroyed);
    // Every node that is still attached holds its own text child: it moved alive.
    std::size_t attached = 0;
    for (const auto& [name, node] : l.node) {
      if (l.destroyed[name] || !node->ParentNode()) continue;
      ++attached;
      ASSERT_NE(node->GetFirstChild(), nullptr) << name;
      EXPECT_EQ(node->GetFirstChild()->GetNodeValue(), "t" + name);
    }
    // The document, root, p, q if it lives, and each attached node with its text.
    EXPECT_EQ(count, 3 + (qAlive ? 1 : 0) + 2 * attached);
  }
}

TEST(TreeOperations, FirstAppendSetsBothEnds) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  EXPECT_FALSE(e->HasChildNodes());
  TDOMNode* t = e->AppendChild(doc.CreateTextNode("x"));
  EXPECT_EQ(e->FirstChild(), t);
  EXPECT_EQ(e->LastChild(), t);
  EXPECT_EQ(e->GetFirstChild(), t);
  EXPECT_EQ(e->GetLastChild(), t);
  EXPECT_EQ(t->ParentNode(), e);
  EXPECT_EQ(t->PreviousSibling(), nullptr);
  EXPECT_EQ(t->NextSibling(), nullptr);
  EXPECT_TRUE(e->HasChildNodes());
  e->RemoveChild(t);
  EXPECT_FALSE(e->HasChildNodes());
  EXPECT_EQ(e->FirstChild(), nullptr);
  EXPECT_EQ(e->LastChild(), nullptr);
  EXPECT_TRUE(LinksConsistent(&doc));
}

TEST(TreeOperations, InsertBeforePositions) {
  struct Row {
    int reference;  // index of the reference child, -1 for none
    const char* expected;
  };
  for (const Row& row :
       {Row{-1, "a,b,c,n"}, Row{0, "n,a,b,c"}, Row{1, "a,n,b,c"}, Row{2, "a,b,n,c"}}) {
    SCOPED_TRACE(row.reference);
    TXMLDocument doc;
    TDOMElement* e = doc.CreateElement("e");
    doc.AppendChild(e);
    TDOMNode* children[3];
    for (int i = 0; i < 3; ++i)
      children[i] = e->AppendChild(doc.CreateElement(std::string(1, char('a' + i))));
    TDOMNode* n = doc.CreateElement("n");
    EXPECT_EQ(e->InsertBefore(n, row.reference < 0 ? nullptr : children[row.reference]), n);
    EXPECT_EQ(ChildNames(e), row.expected);
    EXPECT_EQ(n->ParentNode(), e);
    EXPECT_TRUE(LinksConsistent(&doc));
  }
}

// No structural rule beyond the cycle test: any kind may stand in any list of children.
TEST(TreeOperations, AnyKindUnderAnyNodeWithChildren) {
  TXMLDocument doc;
  TDOMElement* first = doc.CreateElement("first");
  doc.AppendChild(first);
  doc.AppendChild(doc.CreateElement("second"));
  first->AppendChild(new TDOMDocumentType(&doc));
  first->AppendChild(doc.CreateCDATASection("c"));
  TDOMAttr* attribute = doc.CreateAttribute("a");
  first->AppendChild(attribute);
  attribute->AppendChild(doc.CreateElement("inside"));
  TDOMEntity* entity = doc.CreateEntity("ent");
  first->AppendChild(entity);
  entity->AppendChild(doc.CreateEntityReference("r"));
  EXPECT_EQ(ChildNames(&doc), "first,second");
  EXPECT_EQ(ChildNames(first), ",#cdata-section,a,ent");
  std::size_t count = 0;
  EXPECT_TRUE(LinksConsistent(&doc, &count));
  EXPECT_EQ(count, 9u);
}

// Moving a subtree keeps its own links; the cycle test only looks at the new parent's
// ancestors, so a node may move into a sibling's subtree but never into its own.
TEST(TreeOperations, MovingSubtrees) {
  TXMLDocument doc;
  TDOMElement* top = doc.CreateElement("top");
  doc.AppendChild(top);
  TDOMNode* left = top->AppendChild(doc.CreateElement("left"));
  TDOMNode* right = top->AppendChild(doc.CreateElement("right"));
  TDOMNode* deep = left->AppendChild(doc.CreateElement("l1"))->AppendChild(doc.CreateElement("l2"));
  deep->AppendChild(doc.CreateTextNode("leaf"));

  right->AppendChild(left);  // into a sibling
  EXPECT_EQ(ChildNames(top), "right");
  EXPECT_EQ(ChildNames(right), "left");
  EXPECT_EQ(deep->ParentNode()->ParentNode(), left);
  EXPECT_TRUE(LinksConsistent(&doc));

  EXPECT_TRUE(testing::Raises([&] { deep->AppendChild(right); }, "EDOMHierarchyRequest", 3,
                              "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"));
  EXPECT_TRUE(testing::Raises([&] { deep->InsertBefore(left, deep->GetFirstChild()); },
                              "EDOMHierarchyRequest", 3,
                              "EDOMHierarchyRequest in NodeWC.InsertBefore (cycle in tree)"));

  doc.InsertBefore(deep, top);  // up to the top, before its old top ancestor
  EXPECT_EQ(ChildNames(&doc), "l2,top");
  EXPECT_EQ(ChildNames(deep), "#text");
  EXPECT_FALSE(left->GetFirstChild()->HasChildNodes());
  EXPECT_TRUE(LinksConsistent(&doc));

  // The node that was just moved up may take its former ancestors in.
  deep->AppendChild(top);
  EXPECT_EQ(ChildNames(&doc), "l2");
  EXPECT_EQ(ChildNames(deep), "#text,top");
  EXPECT_TRUE(LinksConsistent(&doc));
}

// An element read with one text child holds that text as a value until something asks for
// its children or changes them. Each operation runs on a fresh such element, with the text
// node asked for first or not: the list it leaves must have both ends, the previous links and
// the text's value right.
TEST(TreeOperations, AnElementHoldingItsText) {
  struct Row {
    const char* name;
    bool askFirst;
    std::function<void(TDOMElement* element, TDOMNode* extra)> operation;
    std::string children;
  };
  const Row rows[] = {
      {"asked for, then an append", true, [](TDOMElement* c, TDOMNode* n) { c->AppendChild(n); },
       "#text,n"},
      {"an append", false, [](TDOMElement* c, TDOMNode* n) { c->AppendChild(n); }, "#text,n"},
      {"an insert before the text", true,
       [](TDOMElement* c, TDOMNode* n) { c->InsertBefore(n, c->GetFirstChild()); }, "n,#text"},
      {"an insert before the last child", true,
       [](TDOMElement* c, TDOMNode* n) { c->InsertBefore(n, c->GetLastChild()); }, "n,#text"},
      {"the text moved behind a new child", true,
       [](TDOMElement* c, TDOMNode* n) {
         TDOMNode* text = c->GetFirstChild();
         c->AppendChild(n);
         c->AppendChild(text);
       },
       "n,#text"},
      {"the text removed, then an append", true,
       [](TDOMElement* c, TDOMNode* n) {
         c->RemoveChild(c->GetFirstChild());
         c->AppendChild(n);
       },
       "n"},
      {"the text replaced", true,
       [](TDOMElement* c, TDOMNode* n) { c->ReplaceChild(n, c->GetLastChild()); }, "n"},
  };
  TXMLDocument doc;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TDOMElement* copy = doc.CreateElement("e");
    doc.AppendChild(copy);
    detail::NodeAccess::SetPendingText(copy, "held");  // as the reader leaves such an element
    ASSERT_TRUE(detail::NodeAccess::PendingText(copy));
    if (row.askFirst) {
      TDOMNode* text = copy->GetLastChild();
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(copy->GetFirstChild(), text);
      EXPECT_EQ(text->PreviousSibling(), nullptr);
      EXPECT_EQ(text->NextSibling(), nullptr);
    }
    row.operation(copy, doc.CreateElement("n"));
    EXPECT_EQ(ChildNames(copy), row.children);
    for (TDOMNode* c = copy->GetFirstChild(); c; c = c->NextSibling()) {
      if (c->NodeType() == TEXT_NODE) {
        EXPECT_EQ(c->NodeValue(), "held");
      }
    }
    EXPECT_EQ(copy->GetLastChild()->NextSibling(), nullptr);
    if (TDOMNode* last = copy->GetLastChild(); last != copy->GetFirstChild()) {
      EXPECT_EQ(last->PreviousSibling(), copy->GetFirstChild());
    }
    EXPECT_TRUE(LinksConsistent(copy));
  }
  EXPECT_TRUE(LinksConsistent(&doc));
}

}  // namespace
}  // namespace norvex
