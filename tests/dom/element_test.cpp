// SPDX-License-Identifier: MIT
// An element's attributes by name (GetAttribute, SetAttribute, RemoveAttribute and the
// attribute-node operations), the map's own GetNamedItem and RemoveNamedItem, and Normalize.

#include <memory>
#include <string>

#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

using testing::ChildNames;
using testing::LinksConsistent;
using testing::MakeAttribute;
using testing::Raises;

std::string Names(const TDOMNamedNodeMap& map) {
  std::string names;
  for (std::int32_t i = 0; i < map.Length(); ++i) {
    if (i) names += ',';
    names.append(map.Item(i)->NodeName());
  }
  return names;
}

// An element with the attributes a="1", b = "x&e;y" (a text, an entity reference, a text),
// an entity named "ent" put in by SetNamedItem, and a second "a" added without a name test.
struct Element {
  TXMLDocument doc;
  TDOMElement* e;
  TDOMAttr* a;
  TDOMAttr* b;
  TDOMAttr* secondA;
  TDOMEntity* ent;
  Element() {
    e = doc.CreateElement("e");
    doc.AppendChild(e);
    a = MakeAttribute(doc, "a", "1");
    e->Attributes().SetNamedItem(a);
    b = doc.CreateAttribute("b");
    b->AppendChild(doc.CreateTextNode("x"));
    b->AppendChild(doc.CreateEntityReference("e"));
    b->AppendChild(doc.CreateTextNode("y"));
    e->Attributes().SetNamedItem(b);
    ent = doc.CreateEntity("ent");
    ent->SetNodeValue("entity value");
    e->Attributes().SetNamedItem(ent);
    secondA = MakeAttribute(doc, "a", "2");
    e->Attributes().Add(secondA);
  }
};

TEST(ElementAttributes, ReadByName) {
  Element f;
  EXPECT_EQ(f.e->GetTagName(), "e");
  struct Case {
    const char* name;
    std::string value;
    TDOMNode* node;
  };
  const Case cases[] = {
      {"a", "1", f.a},  // the first of a name given twice
      {"b", "x&e;y", f.b}, {"ent", "entity value", f.ent}, {"A", "", nullptr},
      {"", "", nullptr},   {"missing", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.e->GetAttribute(c.name), c.value);
    EXPECT_EQ(f.e->Attributes().GetNamedItem(c.name), c.node);
    // An entity is no attribute node, though the map holds it by that name.
    EXPECT_EQ(f.e->GetAttributeNode(c.name), c.node == f.ent ? nullptr : c.node);
  }
  EXPECT_EQ(f.a->GetName(), "a");
  EXPECT_EQ(f.b->GetValue(), "x&e;y");
  EXPECT_TRUE(f.a->GetSpecified());
  EXPECT_FALSE(f.b->GetSpecified());
}

TEST(ElementAttributes, SetAndRemoveByName) {
  Element f;
  f.e->SetAttribute("b", "new");  // in place, one text child instead of three
  EXPECT_EQ(f.e->Attributes().Item(1), f.b);
  EXPECT_EQ(f.b->GetValue(), "new");
  EXPECT_TRUE(f.b->GetSpecified());
  f.e->SetAttribute("c", std::string("\0&<", 3));
  EXPECT_EQ(Names(f.e->Attributes()), "a,b,ent,a,c");
  TDOMAttr* c = f.e->GetAttributeNode("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetValue(), std::string("\0&<", 3));
  EXPECT_EQ(c->OwnerMap, &f.e->Attributes());
  EXPECT_EQ(c->OwnerDocument(), &f.doc);
  EXPECT_TRUE(c->GetSpecified());
  f.e->SetAttribute("a", "one");  // the first "a" only
  EXPECT_EQ(f.a->GetValue(), "one");
  EXPECT_EQ(f.secondA->GetValue(), "2");

  // Removing takes the first of the name; the second one is then the one found.
  int destroyed = 0;
  f.e->Attributes().SetNamedItem(new testing::TCountedAttr(&f.doc, "counted", &destroyed));
  f.e->RemoveAttribute("a");
  EXPECT_EQ(Names(f.e->Attributes()), "b,ent,a,c,counted");
  EXPECT_EQ(f.e->GetAttribute("a"), "2");
  f.e->RemoveAttribute("counted");
  EXPECT_EQ(destroyed, 1);
  f.e->RemoveAttribute("missing");  // nothing to do, no exception
  f.e->RemoveAttribute("counted");
  EXPECT_EQ(Names(f.e->Attributes()), "b,ent,a,c");
  EXPECT_TRUE(LinksConsistent(&f.doc));

  // RemoveNamedItem hands the node over, unmarked: it can go into another element's map.
  std::unique_ptr<TDOMNode> removed(f.e->Attributes().RemoveNamedItem("b"));
  EXPECT_EQ(removed.get(), f.b);
  EXPECT_EQ(f.b->OwnerMap, nullptr);
  EXPECT_EQ(Names(f.e->Attributes()), "ent,a,c");
  TDOMElement* other = f.doc.CreateElement("other");
  f.doc.AppendChild(other);
  EXPECT_EQ(other->SetAttributeNode(f.b), nullptr);
  removed.release();
  EXPECT_EQ(other->GetAttribute("b"), "new");
  EXPECT_TRUE(LinksConsistent(&f.doc));
}

TEST(ElementAttributes, AttributeNodes) {
  Element f;
  // A new node of a name the element has takes its place and hands the old one over, free.
  TDOMAttr* b2 = MakeAttribute(f.doc, "b", "second");
  std::unique_ptr<TDOMAttr> oldB(f.e->SetAttributeNode(b2));
  EXPECT_EQ(oldB.get(), f.b);
  EXPECT_EQ(oldB->OwnerMap, nullptr);
  EXPECT_EQ(f.e->Attributes().Item(1), b2);
  EXPECT_EQ(b2->OwnerMap, &f.e->Attributes());
  EXPECT_EQ(f.e->GetAttribute("b"), "second");
  // The old one can go anywhere again, into a map or a child list.
  TDOMElement* holder = f.doc.CreateElement("holder");
  f.doc.AppendChild(holder);
  holder->AppendChild(oldB.release());
  EXPECT_EQ(ChildNames(holder), "b");

  // A node of another kind by that name goes; there is nothing to hand over.
  int destroyed = 0;
  auto* entity = new testing::TCountedEntity(&f.doc, "shadow", &destroyed);
  f.e->Attributes().SetNamedItem(entity);
  EXPECT_EQ(f.e->SetAttributeNode(MakeAttribute(f.doc, "shadow", "attr")), nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(f.e->GetAttribute("shadow"), "attr");

  // A new name goes to the end.
  TDOMAttr* d = f.doc.CreateAttribute("d");
  EXPECT_EQ(f.e->SetAttributeNode(d), nullptr);
  EXPECT_EQ(Names(f.e->Attributes()), "a,b,ent,a,shadow,d");

  // RemoveAttributeNode takes exactly that node, even the second of a name.
  EXPECT_EQ(f.e->RemoveAttributeNode(f.secondA), f.secondA);
  EXPECT_EQ(f.secondA->OwnerMap, nullptr);
  delete f.secondA;
  EXPECT_EQ(Names(f.e->Attributes()), "a,b,ent,shadow,d");
  EXPECT_EQ(f.e->GetAttribute("a"), "1");
  EXPECT_EQ(f.e->RemoveAttributeNode(d), d);
  delete d;
  EXPECT_TRUE(Raises([&] { f.e->RemoveAttributeNode(f.b); }, "EDOMNotFound", 8,
                     "EDOMNotFound in Element.RemoveAttributeNode"));  // replaced above
  EXPECT_EQ(Names(f.e->Attributes()), "a,b,ent,shadow");
  EXPECT_TRUE(LinksConsistent(&f.doc));
}

// Above the index threshold the map finds names through its index: every name is found at
// its first position, after additions, replacements, removals and a rename.
// "n" and I: built by append, since g++ 12 warns falsely (-Wrestrict) on "n" + std::string.
std::string NumberedName(int i) { return std::string("n").append(std::to_string(i)); }

TEST(ElementAttributes, ManyAttributesByName) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  constexpr int kCount = 300;
  for (int i = 0; i < kCount; ++i) e->SetAttribute(NumberedName(i), std::to_string(i));
  e->Attributes().Add(MakeAttribute(doc, "n7", "again"));
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    for (std::int32_t i = 0; i < e->Attributes().Length(); ++i) {
      const TDOMNode* node = e->Attributes().Item(i);
      const TDOMNode* found = e->Attributes().GetNamedItem(node->NodeName());
      EXPECT_EQ(found, node == e->Attributes().Item(kCount) ? e->Attributes().Item(7) : node)
          << node->NodeName();
    }
    EXPECT_EQ(e->Attributes().GetNamedItem(NumberedName(kCount)), nullptr);
  };
  check("added");
  EXPECT_EQ(e->GetAttribute("n7"), "7");
  EXPECT_EQ(e->GetAttribute("n299"), "299");
  delete e->Attributes().RemoveNamedItem("n0");
  EXPECT_EQ(e->Attributes().GetNamedItem("n0"), nullptr);
  EXPECT_EQ(e->GetAttribute("n1"), "1");
  EXPECT_EQ(e->Attributes().Item(0)->NodeName(), "n1");
  e->Attributes().Item(5)->SetNodeName("renamed");  // n6
  EXPECT_EQ(e->GetAttribute("renamed"), "6");
  EXPECT_EQ(e->Attributes().GetNamedItem("n6"), nullptr);
  delete e->Attributes().RemoveNamedItem("n7");  // the first n7: the second one is found now
  EXPECT_EQ(e->GetAttribute("n7"), "again");
}

TEST(Normalize, JoinsAdjacentTextsAndRemovesEmptyOnes) {
  TXMLDocument doc;
  TDOMElement* r = doc.CreateElement("r");
  doc.AppendChild(r);
  r->AppendChild(doc.CreateTextNode(""));
  TDOMText* first = static_cast<TDOMText*>(r->AppendChild(doc.CreateTextNode("a")));
  r->AppendChild(doc.CreateTextNode(""));
  r->AppendChild(doc.CreateTextNode("b"));
  r->AppendChild(doc.CreateTextNode("c"));
  r->AppendChild(doc.CreateCDATASection("cdata"));  // markup: it separates texts
  r->AppendChild(doc.CreateTextNode("d"));
  TDOMElement* inner = static_cast<TDOMElement*>(r->AppendChild(doc.CreateElement("inner")));
  inner->AppendChild(doc.CreateTextNode(""));
  TDOMElement* deeper = static_cast<TDOMElement*>(inner->AppendChild(doc.CreateElement("deeper")));
  deeper->AppendChild(doc.CreateTextNode("x"));
  deeper->AppendChild(doc.CreateTextNode("y"));
  inner->AppendChild(doc.CreateComment("note"));
  inner->AppendChild(doc.CreateTextNode(""));
  r->AppendChild(doc.CreateTextNode("e"));
  r->AppendChild(doc.CreateTextNode(""));
  // An attribute's texts are not part of the subtree.
  TDOMAttr* attribute = doc.CreateAttribute("a");
  attribute->AppendChild(doc.CreateTextNode("p"));
  attribute->AppendChild(doc.CreateTextNode("q"));
  r->Attributes().SetNamedItem(attribute);

  r->Normalize();
  EXPECT_EQ(ChildNames(r), "#text,#cdata-section,#text,inner,#text");
  EXPECT_EQ(r->FirstChild(), first);  // the first text of a run keeps the data of all
  EXPECT_EQ(first->GetData(), "abc");
  EXPECT_EQ(ChildNames(inner), "deeper,#comment");
  EXPECT_EQ(ChildNames(deeper), "#text");
  EXPECT_EQ(deeper->FirstChild()->GetNodeValue(), "xy");
  EXPECT_EQ(ChildNames(attribute), "#text,#text");
  EXPECT_TRUE(LinksConsistent(&doc));

  // Normal already: nothing changes.
  const std::string before = testing::Snapshot({&doc});
  r->Normalize();
  EXPECT_EQ(testing::Snapshot({&doc}), before);
  // An element with only empty texts is left without children.
  TDOMElement* empty = doc.CreateElement("empty");
  r->AppendChild(empty);
  empty->AppendChild(doc.CreateTextNode(""));
  empty->AppendChild(doc.CreateTextNode(""));
  empty->Normalize();
  EXPECT_FALSE(empty->HasChildNodes());
}

}  // namespace
}  // namespace norvex
