// SPDX-License-Identifier: MIT
// Document fragments in the tree operations, DetachChild, the document's root element and
// implementation, the smaller node kinds' accessors, the copies of processing instructions and
// entity references, and every DOM exception class.

#include <functional>
#include <memory>
#include <string>

#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

using testing::ChildNames;
using testing::LinksConsistent;
using testing::Raises;

// A fragment holding p, q (with a child) and a text, for the tree operations to insert.
struct Fragment {
  TXMLDocument doc;
  TDOMElement* root;
  TDOMElement* first;
  TDOMElement* last;
  // The fixture owns this pointer. The fragment is never made a child of anything, so deleting
  // doc's tree would not reach it.
  TDOMDocumentFragment* fragment;
  Fragment() {
    root = doc.CreateElement("root");
    doc.AppendChild(root);
    first = static_cast<TDOMElement*>(root->AppendChild(doc.CreateElement("first")));
    last = static_cast<TDOMElement*>(root->AppendChild(doc.CreateElement("last")));
    fragment = doc.CreateDocumentFragment();
    fragment->AppendChild(doc.CreateElement("p"));
    // AppendChild returns the node it appended, so the chained call puts the text under q and not
    // into the fragment. The fragment's own children are therefore p, q and the text "t", which
    // ChildNames shows as "p,q,#text".
    fragment->AppendChild(doc.CreateElement("q"))->AppendChild(doc.CreateTextNode("in q"));
    fragment->AppendChild(doc.CreateTextNode("t"));
  }
  // The destructor body runs before the members are destroyed, so the fragment goes while the
  // document that created it still exists. Whatever an operation moved into the tree is no longer
  // the fragment's to delete.
  ~Fragment() { delete fragment; }
};

TEST(Fragment, TreeOperationsInsertItsChildren) {
  struct Case {
    const char* name;
    std::function<TDOMNode*(Fragment&)> operation;
    const char* children;
  };
  // The root starts as "first,last", and the fragment's children go in as one run in their own
  // order. Inserting before last gives "first,p,q,#text,last"; replacing first puts the run in its
  // place and gives "p,q,#text,last". A null reference means the end, the same result as an
  // append.
  const Case cases[] = {
      {"append", [](Fragment& f) { return f.root->AppendChild(f.fragment); },
       "first,last,p,q,#text"},
      {"insert before the first child",
       [](Fragment& f) { return f.root->InsertBefore(f.fragment, f.first); },
       "p,q,#text,first,last"},
      {"insert between", [](Fragment& f) { return f.root->InsertBefore(f.fragment, f.last); },
       "first,p,q,#text,last"},
      {"insert without a reference",
       [](Fragment& f) { return f.root->InsertBefore(f.fragment, nullptr); },
       "first,last,p,q,#text"},
      {"replace", [](Fragment& f) { return f.root->ReplaceChild(f.fragment, f.first); },
       "p,q,#text,last"},
      {"replace the last child",
       [](Fragment& f) { return f.root->ReplaceChild(f.fragment, f.last); }, "first,p,q,#text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, because the operation empties the fragment and changes the
    // root's children.
    Fragment f;
    // The result is the node passed in, also for ReplaceChild, which does not return the child it
    // replaced. After a replacement the old child's pointer is not used again here.
    EXPECT_EQ(c.operation(f), f.fragment);
    EXPECT_EQ(ChildNames(f.root), c.children);
    // The children were moved, not copied, and the fragment itself gets no parent. It stays a
    // valid, empty node that the caller can fill again.
    EXPECT_FALSE(f.fragment->HasChildNodes());
    EXPECT_EQ(f.fragment->ParentNode(), nullptr);
    EXPECT_TRUE(LinksConsistent(&f.doc));
    EXPECT_TRUE(LinksConsistent(f.fragment));
  }
}

TEST(Fragment, EmptyFragmentsAndFragmentsInFragments) {
  Fragment f;
  TDOMDocumentFragment* empty = f.doc.CreateDocumentFragment();
  EXPECT_EQ(empty->NodeType(), DOCUMENT_FRAGMENT_NODE);
  EXPECT_EQ(empty->NodeName(), "#document-fragment");
  EXPECT_EQ(empty->OwnerDocument(), &f.doc);
  // Taken before the two insertions of the empty fragment, so that any change they made to the
  // document would show in the comparison below.
  const std::string before = testing::Snapshot({&f.doc});
  EXPECT_EQ(f.root->AppendChild(empty), empty);
  EXPECT_EQ(f.root->InsertBefore(empty, f.last), empty);
  EXPECT_EQ(testing::Snapshot({&f.doc}), before);
  // Replacing a child with nothing removes it.
  f.root->ReplaceChild(empty, f.first);
  // f.first was replaced by nothing and must not be used from here on; only f.last remains to work
  // with.
  EXPECT_EQ(ChildNames(f.root), "last");
  // A fragment appended to another gives it its children; the second one then goes whole.
  empty->AppendChild(f.fragment);
  EXPECT_EQ(ChildNames(empty), "p,q,#text");
  f.last->AppendChild(empty);
  EXPECT_EQ(ChildNames(f.last), "p,q,#text");
  EXPECT_TRUE(LinksConsistent(&f.doc));
  // This fragment was made in the test, so the fixture's destructor does not cover it. Its
  // children already belong to f.last, so only the empty fragment goes.
  delete empty;
}

TEST(Fragment, CopiesAndTheNodesOfTheDocument) {
  Fragment f;
  std::unique_ptr<TDOMNode> shallow(f.fragment->CloneNode(false));
  EXPECT_EQ(shallow->NodeType(), DOCUMENT_FRAGMENT_NODE);
  EXPECT_FALSE(shallow->HasChildNodes());
  TXMLDocument other;
  // The second argument becomes the owner document of the copy. Since other is declared before
  // deep, the copy is destroyed first and never outlives its owner.
  std::unique_ptr<TDOMNode> deep(f.fragment->CloneNode(true, &other));
  EXPECT_EQ(std::string(deep->ClassName()), "TDOMDocumentFragment");
  EXPECT_EQ(deep->OwnerDocument(), &other);
  EXPECT_EQ(ChildNames(deep.get()), "p,q,#text");
  EXPECT_EQ(ChildNames(f.fragment), "p,q,#text");
  // Appending moves the copy's children into other and leaves the fragment node with its
  // unique_ptr, so there is no double ownership. The document accepts two elements and a text at
  // its top level here, and its root element is the first element, p.
  other.AppendChild(deep.get());
  EXPECT_EQ(ChildNames(&other), "p,q,#text");
  EXPECT_EQ(other.GetDocumentElement()->NodeName(), "p");
}

// DetachChild takes a child out alive; the caller owns it and can attach it anywhere.
TEST(Tree, DetachChildHandsTheChildOver) {
  TXMLDocument doc;
  TDOMElement* r = doc.CreateElement("r");
  doc.AppendChild(r);
  // The counted element keeps reporting to this local, which is declared after doc and so ends
  // before it. The element therefore has to be destroyed within the test, as the final RemoveChild
  // does.
  int destroyed = 0;
  auto* a = new testing::TCountedElement(&doc, "a", &destroyed);
  r->AppendChild(a);
  a->AppendChild(doc.CreateTextNode("inside"));
  TDOMNode* b = r->AppendChild(doc.CreateElement("b"));
  TDOMNode* c = r->AppendChild(doc.CreateElement("c"));
  EXPECT_EQ(r->DetachChild(b), b);  // from the middle
  EXPECT_EQ(ChildNames(r), "a,c");
  EXPECT_EQ(b->ParentNode(), nullptr);
  EXPECT_EQ(b->NextSibling(), nullptr);
  EXPECT_EQ(b->PreviousSibling(), nullptr);
  // Detaching clears the parent and sibling links but keeps the owner document, so the node can go
  // back into the same document later.
  EXPECT_EQ(b->OwnerDocument(), &doc);
  EXPECT_EQ(r->DetachChild(a), a);  // the first, with its subtree
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(ChildNames(a), "#text");
  EXPECT_EQ(r->DetachChild(c), c);  // the last and only one
  EXPECT_FALSE(r->HasChildNodes());
  EXPECT_TRUE(LinksConsistent(&doc));
  // The detached nodes go back in, in another order.
  r->AppendChild(c);
  c->AppendChild(a);
  r->InsertBefore(b, c);
  EXPECT_EQ(ChildNames(r), "b,c");
  EXPECT_EQ(ChildNames(c), "a");
  EXPECT_TRUE(LinksConsistent(&doc));
  // W3C's replaceChild, which hands the old child over: InsertBefore, then DetachChild.
  TDOMNode* d = doc.CreateElement("d");
  // The children go from "b,c" to "d,b,c", and detaching b leaves "d,c". The insertion comes first
  // because b is the reference that marks the place.
  r->InsertBefore(d, b);
  std::unique_ptr<TDOMNode> old(r->DetachChild(b));
  EXPECT_EQ(ChildNames(r), "d,c");
  old.reset();
  EXPECT_EQ(destroyed, 0);
  // Unlike DetachChild, RemoveChild destroys the child with its subtree. The counted element a
  // sits under c, which is under r, so the count goes from 0 to 1.
  doc.RemoveChild(r);
  EXPECT_EQ(destroyed, 1);
}

TEST(Document, RootElementAndImplementation) {
  testing::TTestDocument doc;
  EXPECT_EQ(doc.GetDocumentElement(), nullptr);
  doc.AppendChild(doc.CreateComment("before"));
  auto* dt = new TDOMDocumentType(&doc);
  doc.SetDocType(dt);
  doc.AppendChild(dt);
  // The comment and the document type are children of the document but not elements, so there is
  // still no root element.
  EXPECT_EQ(doc.GetDocumentElement(), nullptr);
  TDOMElement* root = doc.CreateElement("root");
  doc.AppendChild(root);
  doc.AppendChild(doc.CreateElement("second"));
  EXPECT_EQ(doc.GetDocumentElement(), root);
  doc.RemoveChild(root);
  // With two elements at the top level the first one counts. Once it is removed the answer moves
  // on to the next, so a pointer obtained earlier must not be kept across a removal.
  EXPECT_EQ(doc.GetDocumentElement()->NodeName(), "second");

  TDOMImplementation* implementation = TDOMDocument::GetImplementation();
  ASSERT_NE(implementation, nullptr);
  EXPECT_EQ(doc.GetImplementation(), implementation);
  struct Case {
    const char* feature;
    const char* version;
    bool has;
  };
  // The feature name ignores case but must match whole: "XM" and "XML " with a trailing space both
  // fail. The version must be exactly "1.0" or empty, so "1" is refused.
  const Case cases[] = {
      {"XML", "1.0", true},   {"xml", "", true},   {"xMl", "1.0", true},
      {"XML", "2.0", false},  {"XML", "1", false}, {"HTML", "1.0", false},
      {"XML ", "1.0", false}, {"", "", false},     {"XM", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(implementation->HasFeature(c.feature, c.version), c.has)
        << c.feature << " " << c.version;
  }
}

TEST(Document, SmallerKindsAndTheirAccessors) {
  TXMLDocument doc;
  auto dt = std::make_unique<TDOMDocumentType>(&doc);
  dt->SetNodeName("memo");
  EXPECT_EQ(dt->GetName(), "memo");
  // Without entities, both maps are the one empty map that takes no change.
  EXPECT_EQ(dt->Entities(), nullptr);
  // ASSERT rather than EXPECT, since the maps are dereferenced below. Entities() gives null when
  // no map was set, while GetEntities() puts the shared empty map in its place.
  ASSERT_NE(dt->GetEntities(), nullptr);
  EXPECT_EQ(dt->GetEntities(), dt->GetNotations());
  EXPECT_EQ(dt->GetNotations()->Length(), 0);
  EXPECT_EQ(dt->GetNotations()->GetNamedItem("x"), nullptr);
  auto* entities = new TDOMNamedNodeMap(&doc);
  TDOMEntity* entity = doc.CreateEntity("ent");
  entity->PublicID = "pub";
  entity->SystemID = "sys";
  entity->NotationName = "gif";
  entities->SetNamedItem(entity);
  dt->SetEntities(entities);
  EXPECT_EQ(dt->GetEntities(), entities);
  EXPECT_EQ(dt->GetEntities()->GetNamedItem("ent"), entity);
  // Setting the entities leaves the notations alone, so they still answer with the empty map.
  EXPECT_EQ(dt->GetNotations()->Length(), 0);
  EXPECT_EQ(entity->GetPublicId(), "pub");
  EXPECT_EQ(entity->GetSystemId(), "sys");
  EXPECT_EQ(entity->GetNotationName(), "gif");
  dt->SetEntities(entities);  // the map it owns already: nothing changes
  // Reading the length shows that the map survived being set a second time; freeing the old map
  // before storing the new pointer would have destroyed it.
  EXPECT_EQ(dt->GetEntities()->Length(), 1);
  // An owner that goes takes its map off the record of owners: a new map, which may have the
  // address of the one destroyed, goes to another document type.
  dt.reset();
  auto second = std::make_unique<TDOMDocumentType>(&doc);
  auto* again = new TDOMNamedNodeMap(&doc);
  second->SetEntities(again);
  EXPECT_EQ(second->GetEntities(), again);

  std::unique_ptr<TDOMProcessingInstruction> pi(doc.CreateProcessingInstruction("t", "d"));
  EXPECT_EQ(pi->GetTarget(), "t");
  EXPECT_EQ(pi->GetData(), "d");
  // The explicit length keeps the embedded zero byte. Built from the literal alone, the string
  // would end after "a".
  pi->SetData(std::string("a\0b", 3));
  EXPECT_EQ(pi->NodeValue(), std::string("a\0b", 3));
}

// Processing instructions and entity references are copied, as every kind but documents and
// entities; an element whose attribute holds an entity reference is copied with it.
TEST(Copy, ProcessingInstructionsAndEntityReferences) {
  TXMLDocument doc;
  TXMLDocument other;
  std::unique_ptr<TDOMProcessingInstruction> pi(doc.CreateProcessingInstruction("t", "d"));
  std::unique_ptr<TDOMNode> piCopy(pi->CloneNode(false, &other));
  EXPECT_EQ(std::string(piCopy->ClassName()), "TDOMProcessingInstruction");
  EXPECT_EQ(piCopy->NodeName(), "t");
  EXPECT_EQ(piCopy->NodeValue(), "d");
  EXPECT_EQ(piCopy->OwnerDocument(), &other);

  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMAttr* a = doc.CreateAttribute("a");
  a->AppendChild(doc.CreateTextNode("x"));
  a->AppendChild(doc.CreateEntityReference("ent"));
  e->Attributes().SetNamedItem(a);
  e->AppendChild(doc.CreateEntityReference("r"));
  e->AppendChild(doc.CreateProcessingInstruction("target", "data"));
  std::unique_ptr<TDOMNode> shallow(e->CloneNode(false));
  // The attribute's value is put together from its children: the text "x", then the reference
  // written as "&ent;". A shallow copy of an element still carries its attributes and leaves out
  // only the child nodes.
  EXPECT_EQ(shallow->GetAttributes()->Item(0)->GetNodeValue(), "x&ent;");
  EXPECT_FALSE(shallow->HasChildNodes());
  std::unique_ptr<TDOMNode> deep(e->CloneNode(true, &other));
  EXPECT_EQ(ChildNames(deep.get()), "r,target");
  EXPECT_EQ(deep->GetFirstChild()->NodeType(), ENTITY_REFERENCE_NODE);
  EXPECT_EQ(deep->GetLastChild()->NodeValue(), "data");
  EXPECT_EQ(deep->GetAttributes()->Item(0)->GetNodeValue(), "x&ent;");
  EXPECT_TRUE(LinksConsistent(deep.get()));

  // A reference's children are copied with it when deep.
  std::unique_ptr<TDOMEntityReference> reference(doc.CreateEntityReference("withChildren"));
  reference->AppendChild(doc.CreateTextNode("replacement"));
  std::unique_ptr<TDOMNode> withChildren(reference->CloneNode(true));
  EXPECT_EQ(ChildNames(withChildren.get()), "#text");
  std::unique_ptr<TDOMNode> without(reference->CloneNode(false));
  EXPECT_FALSE(without->HasChildNodes());
}

TEST(Exceptions, EveryLevelOneCode) {
  struct Case {
    // Wrapping the throw in a callable gives the different exception types one table type, and
    // nothing is thrown until Raises calls it.
    std::function<void()> raise;
    const char* className;
    std::int32_t code;
  };
  const Case cases[] = {
      {[] { Raise<EDOMIndexSize>("Here.There"); }, "EDOMIndexSize", INDEX_SIZE_ERR},
      {[] { Raise<EDOMStringSize>("Here.There"); }, "EDOMStringSize", DOMSTRING_SIZE_ERR},
      {[] { Raise<EDOMHierarchyRequest>("Here.There"); }, "EDOMHierarchyRequest",
       HIERARCHY_REQUEST_ERR},
      {[] { Raise<EDOMWrongDocument>("Here.There"); }, "EDOMWrongDocument", WRONG_DOCUMENT_ERR},
      {[] { Raise<EDOMInvalidCharacter>("Here.There"); }, "EDOMInvalidCharacter",
       INVALID_CHARACTER_ERR},
      {[] { Raise<EDOMNoDataAllowed>("Here.There"); }, "EDOMNoDataAllowed", NO_DATA_ALLOWED_ERR},
      {[] { Raise<EDOMNoModificationAllowed>("Here.There"); }, "EDOMNoModificationAllowed",
       NO_MODIFICATION_ALLOWED_ERR},
      {[] { Raise<EDOMNotFound>("Here.There"); }, "EDOMNotFound", NOT_FOUND_ERR},
      {[] { Raise<EDOMNotSupported>("Here.There"); }, "EDOMNotSupported", NOT_SUPPORTED_ERR},
      {[] { Raise<EDOMInUseAttribute>("Here.There"); }, "EDOMInUseAttribute", INUSE_ATTRIBUTE_ERR},
  };
  // Counts up with the rows, so the table must stay in code order: the fourth row,
  // EDOMWrongDocument, has to carry 4. A row left out or moved makes the comparison fail.
  std::int32_t expectedCode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    EXPECT_EQ(c.code, expectedCode++);  // the W3C codes 1 to 10, in order
    // The message is the class name, " in " and the place given to Raise, as in "EDOMNotFound in
    // Here.There".
    EXPECT_TRUE(Raises(c.raise, c.className, c.code, std::string(c.className) + " in Here.There"));
  }
}

}  // namespace
}  // namespace norvex
