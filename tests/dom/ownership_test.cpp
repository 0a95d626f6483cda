// SPDX-License-Identifier: MIT
// Who destroys which node: the document its attached nodes, an element its attributes, a
// parent the children it loses; a node that was never attached outlives its document.

#include <functional>
#include <memory>

#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

using testing::LinksConsistent;
using testing::TCountedAttr;
using testing::TCountedElement;
using testing::TCountedEntity;
using testing::TCountedText;

TEST(Ownership, DocumentDestroysEveryAttachedNodeAndNothingElse) {
  int attached = 0;
  int loose = 0;
  auto* doc = new testing::TTestDocument;
  auto* dt = new TDOMDocumentType(doc);
  doc->SetDocType(dt);
  doc->AppendChild(dt);
  auto* entities = new TDOMNamedNodeMap(doc);
  entities->Add(new TCountedEntity(doc, "ent", &attached));
  dt->SetEntities(entities);

  auto* root = new TCountedElement(doc, "root", &attached);
  doc->AppendChild(root);
  TDOMNode* child = root->AppendChild(new TCountedElement(doc, "child", &attached));
  child->AppendChild(new TCountedText(doc, "deep", &attached));
  auto* attribute = new TCountedAttr(doc, "a", &attached);
  attribute->AppendChild(new TCountedText(doc, "value", &attached));
  root->Attributes().SetNamedItem(attribute);
  doc->AppendChild(new TCountedText(doc, "after", &attached));

  // Made by the document but never attached: it belongs to this test, not to the document.
  auto* unattached = new TCountedElement(doc, "unattached", &loose);
  unattached->AppendChild(new TCountedText(doc, "its child", &loose));
  auto* looseAttribute = new TCountedAttr(doc, "b", &loose);
  looseAttribute->SetNodeValue("v");
  unattached->Attributes().SetNamedItem(looseAttribute);
  EXPECT_EQ(unattached->OwnerDocument(), doc);

  delete doc;
  EXPECT_EQ(attached, 7);
  EXPECT_EQ(loose, 0);

  // The unattached tree stays usable: its document is gone, its contents are not.
  EXPECT_EQ(unattached->OwnerDocument(), nullptr);
  EXPECT_EQ(unattached->GetFirstChild()->OwnerDocument(), nullptr);
  EXPECT_EQ(unattached->NodeName(), "unattached");
  EXPECT_EQ(unattached->GetFirstChild()->GetNodeValue(), "its child");
  EXPECT_EQ(unattached->Attributes().Item(0)->GetNodeValue(), "v");
  unattached->Attributes().Item(0)->SetNodeValue("w");
  EXPECT_EQ(unattached->Attributes().Item(0)->GetNodeValue(), "w");
  TDOMNode* copy = unattached->CloneNode(true);
  EXPECT_EQ(copy->OwnerDocument(), nullptr);
  EXPECT_EQ(copy->GetFirstChild()->GetNodeValue(), "its child");
  EXPECT_EQ(copy->GetAttributes()->Item(0)->GetNodeValue(), "w");
  unattached->AppendChild(copy);  // both belong to the same (gone) document
  EXPECT_TRUE(LinksConsistent(unattached));
  delete unattached;
  // The counted element, its counted text child and its counted attribute (the copy, now its
  // child, goes with it; ASan and valgrind see whether it did).
  EXPECT_EQ(loose, 3);
}

TEST(Ownership, RemovedAndReplacedChildrenAreDestroyedWithWhatTheyOwn) {
  int destroyed = 0;
  TXMLDocument doc;
  TDOMElement* root = doc.CreateElement("root");
  doc.AppendChild(root);
  auto* removed = new TCountedElement(&doc, "removed", &destroyed);
  root->AppendChild(removed);
  removed->AppendChild(new TCountedText(&doc, "x", &destroyed));
  auto* attribute = new TCountedAttr(&doc, "a", &destroyed);
  attribute->AppendChild(new TCountedText(&doc, "v", &destroyed));
  removed->Attributes().SetNamedItem(attribute);
  root->RemoveChild(removed);
  EXPECT_EQ(destroyed, 4);
  EXPECT_FALSE(root->HasChildNodes());

  auto* replaced = new TCountedElement(&doc, "replaced", &destroyed);
  root->AppendChild(replaced);
  replaced->AppendChild(new TCountedText(&doc, "y", &destroyed));
  root->ReplaceChild(doc.CreateComment("instead"), replaced);
  EXPECT_EQ(destroyed, 6);
  EXPECT_EQ(testing::ChildNames(root), "#comment");

  // An attribute's value text is a child like any other.
  TDOMAttr* valued = doc.CreateAttribute("valued");
  valued->AppendChild(new TCountedText(&doc, "old", &destroyed));
  valued->SetNodeValue("new");
  EXPECT_EQ(destroyed, 7);
  EXPECT_EQ(valued->GetNodeValue(), "new");
  delete valued;
  EXPECT_TRUE(LinksConsistent(&doc));
}

TEST(Ownership, DeletingAnElementDestroysItsAttributesAndChildren) {
  int destroyed = 0;
  TXMLDocument doc;
  auto* element = new TCountedElement(&doc, "e", &destroyed);
  for (const char* name : {"a", "b", "c"}) {
    auto* attribute = new TCountedAttr(&doc, name, &destroyed);
    attribute->AppendChild(new TCountedText(&doc, name, &destroyed));
    element->Attributes().SetNamedItem(attribute);
  }
  element->AppendChild(new TCountedElement(&doc, "child", &destroyed))
      ->AppendChild(new TCountedText(&doc, "grandchild", &destroyed));
  delete element;
  EXPECT_EQ(destroyed, 9);
}

// An attribute that a map handed back as replaced belongs to the caller; the map no longer
// holds it, so the element does not destroy it.
TEST(Ownership, ReplacedAttributeBelongsToTheCaller) {
  int destroyed = 0;
  auto doc = std::make_unique<TXMLDocument>();
  TDOMElement* e = doc->CreateElement("e");
  doc->AppendChild(e);
  auto* first = new TCountedAttr(doc.get(), "a", &destroyed);
  e->Attributes().SetNamedItem(first);
  TDOMNode* returned = e->Attributes().SetNamedItem(new TCountedAttr(doc.get(), "a", &destroyed));
  EXPECT_EQ(returned, first);
  doc.reset();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(first->NodeName(), "a");
  delete first;
  EXPECT_EQ(destroyed, 2);
}

TEST(Ownership, DocumentTypeReleasesItsEntities) {
  int destroyed = 0;
  TXMLDocument doc;
  auto* dt = new TDOMDocumentType(&doc);
  auto* first = new TDOMNamedNodeMap(&doc);
  first->Add(new TCountedEntity(&doc, "one", &destroyed));
  first->Add(new TCountedEntity(&doc, "two", &destroyed));
  dt->SetEntities(first);
  EXPECT_EQ(dt->Entities(), first);
  dt->SetEntities(first);  // the same map again: kept
  EXPECT_EQ(destroyed, 0);
  auto* second = new TDOMNamedNodeMap(&doc);
  second->Add(new TCountedEntity(&doc, "three", &destroyed));
  dt->SetEntities(second);
  EXPECT_EQ(destroyed, 2);
  delete dt;
  EXPECT_EQ(destroyed, 3);
}

// However its document type node goes, the document stops naming it as its DocType.
TEST(Ownership, DocTypeNeverNamesADestroyedNode) {
  struct Row {
    const char* name;
    std::function<void(testing::TTestDocument&, TDOMDocumentType*)> destroy;
  };
  const Row rows[] = {
      {"removed", [](testing::TTestDocument& d, TDOMDocumentType* dt) { d.RemoveChild(dt); }},
      {"replaced", [](testing::TTestDocument& d,
                      TDOMDocumentType* dt) { d.ReplaceChild(d.CreateComment("c"), dt); }},
      {"moved into an element, removed there",
       [](testing::TTestDocument& d, TDOMDocumentType* dt) {
         TDOMNode* e = d.AppendChild(d.CreateElement("e"));
         e->AppendChild(dt);
         d.RemoveChild(e);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TTestDocument doc;
    auto* dt = new TDOMDocumentType(&doc);
    doc.SetDocType(dt);
    doc.AppendChild(dt);
    SetHTMLExternalID(&doc, "html", "p", "s");
    row.destroy(doc, dt);
    EXPECT_EQ(doc.DocType(), nullptr);
    SetHTMLExternalID(&doc, "html", "p", "s");  // now does nothing
    EXPECT_TRUE(LinksConsistent(&doc));
  }
  // A document type that outlives its document is deleted as usual.
  auto* doc = new testing::TTestDocument;
  auto* loose = new TDOMDocumentType(doc);
  doc->SetDocType(loose);
  delete doc;
  EXPECT_EQ(loose->OwnerDocument(), nullptr);
  delete loose;
}

// Documents live on the stack as well as on the heap.
TEST(Ownership, DocumentOnTheStack) {
  int destroyed = 0;
  {
    TDOMDocument doc;
    EXPECT_EQ(doc.OwnerDocument(), &doc);
    doc.AppendChild(new TCountedElement(&doc, "e", &destroyed));
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace norvex
