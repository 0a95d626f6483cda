// SPDX-License-Identifier: MIT
// The document as node factory, the attribute's value held in its children, copies of every
// class that can be copied, and SetHTMLExternalID.

#include <functional>
#include <memory>
#include <string>

#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

using testing::ChildNames;
using testing::LinksConsistent;
using testing::Raises;
using testing::TTestDocument;

// Both document classes go through one loop by base pointer, so they must agree on every default
// checked there; what is particular to one class is checked after the loop.
TEST(Document, NewDocuments) {
  TXMLDocument xml;
  TDOMDocument plain;
  for (TDOMDocument* doc : {static_cast<TDOMDocument*>(&xml), &plain}) {
    EXPECT_EQ(doc->NodeType(), DOCUMENT_NODE);
    EXPECT_EQ(doc->NodeName(), "#document");
    EXPECT_EQ(doc->NodeValue(), "");
    // A document names itself as its owner, where a created node names the document that made it.
    EXPECT_EQ(doc->OwnerDocument(), doc);
    EXPECT_EQ(doc->ParentNode(), nullptr);
    EXPECT_FALSE(doc->HasChildNodes());
    EXPECT_EQ(doc->DocType(), nullptr);
    EXPECT_EQ(doc->GetAttributes(), nullptr);
  }
  EXPECT_EQ(xml.XMLVersion, "");
  EXPECT_EQ(xml.Encoding, "");
  EXPECT_STREQ(xml.ClassName(), "TXMLDocument");
  EXPECT_STREQ(plain.ClassName(), "TDOMDocument");
}

// Each factory method hands back a node that stands in no tree. The caller owns such a node, so
// the test puts it in a unique_ptr straight away.
TEST(Document, CreationOperationsMakeUnattachedNodes) {
  struct Row {
    // The function type lets one table hold factories with different return types and arguments;
    // each lambda's result converts to TDOMNode*.
    std::function<TDOMNode*(TXMLDocument&)> create;
    const char* className;
    // The type codes are written as plain numbers, 3 for a text for instance, so a change to the
    // value of a constant such as TEXT_NODE would show up here.
    std::int32_t type;
    // These are std::string and not const char* because a row may hold a NUL: the five bytes of
    // "a\0<>\xff" would otherwise be compared as the single byte "a".
    std::string name;
    std::string value;
  };
  const Row rows[] = {
      {[](TXMLDocument& d) { return d.CreateElement("memo"); }, "TDOMElement", 1, "memo", ""},
      {[](TXMLDocument& d) { return d.CreateElement(""); }, "TDOMElement", 1, "", ""},
      {[](TXMLDocument& d) { return d.CreateAttribute("lang"); }, "TDOMAttr", 2, "lang", ""},
      {[](TXMLDocument& d) { return d.CreateTextNode("Hi"); }, "TDOMText", 3, "#text", "Hi"},
      {[](TXMLDocument& d) { return d.CreateCDATASection("<raw>"); }, "TDOMCDATASection", 4,
       "#cdata-section", "<raw>"},
      {[](TXMLDocument& d) { return d.CreateEntityReference("amp"); }, "TDOMEntityReference", 5,
       "amp", ""},
      {[](TXMLDocument& d) { return d.CreateEntity("xhtml"); }, "TDOMEntity", 6, "xhtml", ""},
      {[](TXMLDocument& d) { return d.CreateProcessingInstruction("xml-stylesheet", "href='a'"); },
       "TDOMProcessingInstruction", 7, "xml-stylesheet", "href='a'"},
      {[](TXMLDocument& d) { return d.CreateComment(" title "); }, "TDOMComment", 8, "#comment",
       " title "},
      // Nothing checks names or data: any bytes pass.
      {[](TXMLDocument& d) { return d.CreateElement(std::string("a\0<>\xff", 5)); }, "TDOMElement",
       1, std::string("a\0<>\xff", 5), ""},
      {[](TXMLDocument& d) { return d.CreateTextNode(std::string("\0\r\n", 3)); }, "TDOMText", 3,
       "#text", std::string("\0\r\n", 3)},
  };
  // Declared outside the loop so that it outlives every node made from it; each node is destroyed
  // at the end of its round.
  TXMLDocument doc;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.className);
    std::unique_ptr<TDOMNode> node(row.create(doc));
    EXPECT_STREQ(node->ClassName(), row.className);
    EXPECT_EQ(node->NodeType(), row.type);
    EXPECT_EQ(node->NodeName(), row.name);
    EXPECT_EQ(node->NodeValue(), row.value);
    EXPECT_EQ(node->GetNodeValue(), row.value);
    EXPECT_EQ(node->OwnerDocument(), &doc);
    EXPECT_EQ(node->ParentNode(), nullptr);
    EXPECT_EQ(node->PreviousSibling(), nullptr);
    EXPECT_EQ(node->NextSibling(), nullptr);
    EXPECT_FALSE(node->HasChildNodes());
  }
  // Checked after all rows: had any creation attached its node, the document would now have a
  // child.
  EXPECT_FALSE(doc.HasChildNodes());
  std::unique_ptr<TDOMEntity> entity(doc.CreateEntity("e"));
  EXPECT_EQ(entity->PublicID, "");
  EXPECT_EQ(entity->SystemID, "");
  EXPECT_EQ(entity->NotationName, "");
  // The plain document makes the other kinds as well.
  TDOMDocument plain;
  // Declared after its document, so it is destroyed first.
  std::unique_ptr<TDOMNode> element(plain.CreateElement("e"));
  EXPECT_EQ(element->OwnerDocument(), &plain);
}

// The value of an attribute is its children's, an entity reference as "&name;".
TEST(Attribute, ValueComesFromTheChildren) {
  // The meaning of the text depends on the kind: it is the data of a text or CDATA section, but
  // the name of an entity reference or element.
  struct Child {
    char kind;  // t: text, r: entity reference, c: CDATA section, e: element
    const char* text;
  };
  struct Row {
    std::vector<Child> children;
    std::string value;
  };
  // The value is the children's parts joined in order. Text goes in as it stands, so "x&y", the
  // reference ent and "z" give "x&y&ent;z", with the first ampersand not escaped. An element adds
  // nothing: "cd", the element and "!" give "cd!".
  const Row rows[] = {
      {{}, ""},
      {{{'t', "a"}, {'r', "b"}, {'t', "c"}}, "a&b;c"},
      {{{'t', "x&y"}, {'r', "ent"}, {'t', "z"}}, "x&y&ent;z"},
      {{{'r', "lt"}}, "&lt;"},
      {{{'r', "a"}, {'r', "b"}}, "&a;&b;"},
      {{{'t', ""}, {'t', "v"}, {'t', ""}}, "v"},
      {{{'c', "cd"}, {'e', "ignored"}, {'t', "!"}}, "cd!"},
  };
  TXMLDocument doc;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    std::unique_ptr<TDOMAttr> a(doc.CreateAttribute("a"));
    for (const Child& c : row.children) {
      switch (c.kind) {
        case 't':
          a->AppendChild(doc.CreateTextNode(c.text));
          break;
        case 'r':
          a->AppendChild(doc.CreateEntityReference(c.text));
          break;
        case 'c':
          a->AppendChild(doc.CreateCDATASection(c.text));
          break;
        default:
          a->AppendChild(doc.CreateElement(c.text));
          break;
      }
    }
    EXPECT_EQ(a->GetNodeValue(), row.value);
    // NodeValue reads the node's own field, while GetNodeValue builds the text from the children,
    // so for an attribute the two differ as soon as a child has a value.
    EXPECT_EQ(a->NodeValue(), "");  // the stored field stays empty
  }
}

// Setting a value also sets Specified, which building the value with AppendChild does not do. The
// checks go from no child, to one child, to several.
TEST(Attribute, SetNodeValuePutsOneTextInPlaceOfTheFirstChild) {
  TXMLDocument doc;
  std::unique_ptr<TDOMAttr> a(doc.CreateAttribute("a"));
  EXPECT_FALSE(a->Specified);
  a->SetNodeValue("v");
  EXPECT_TRUE(a->Specified);
  ASSERT_NE(a->FirstChild(), nullptr);
  EXPECT_EQ(a->FirstChild(), a->LastChild());
  EXPECT_EQ(a->FirstChild()->NodeType(), TEXT_NODE);
  EXPECT_EQ(a->FirstChild()->OwnerDocument(), &doc);
  EXPECT_EQ(a->GetNodeValue(), "v");
  EXPECT_EQ(a->NodeValue(), "");

  // Kept for its address alone. The next call replaces this text, so nothing may be read through
  // the pointer afterwards.
  const TDOMNode* before = a->FirstChild();
  a->SetNodeValue("w");
  EXPECT_NE(a->FirstChild(), before);
  EXPECT_EQ(a->FirstChild(), a->LastChild());
  EXPECT_EQ(a->GetNodeValue(), "w");

  // Only the first of several children is replaced.
  a->AppendChild(doc.CreateEntityReference("e"));
  a->AppendChild(doc.CreateTextNode("z"));
  // The children are now the text "w", the reference e and the text "z". Replacing the first gives
  // "v", "&e;" and "z", so the old tail stays in the value.
  a->SetNodeValue("v");
  EXPECT_EQ(a->GetNodeValue(), "v&e;z");
  EXPECT_EQ(ChildNames(a.get()), "#text,e,#text");
  a->SetNodeValue("");
  EXPECT_EQ(a->GetNodeValue(), "&e;z");
  EXPECT_TRUE(LinksConsistent(a.get()));
}

// OwnerMap is what tells a free attribute from one held by an element: it is null after creation
// and points at the holding map after SetNamedItem.
TEST(Attribute, OwnerMapMarksTheAttributeInUse) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMAttr* a = doc.CreateAttribute("a");
  EXPECT_EQ(a->OwnerMap, nullptr);
  e->Attributes().SetNamedItem(a);
  // Compares addresses, so this also needs Attributes() to return the same map on each call and
  // not a copy.
  EXPECT_EQ(a->OwnerMap, &e->Attributes());
  EXPECT_EQ(e->GetAttributes(), &e->Attributes());
  EXPECT_EQ(e->Attributes().OwnerDocument(), &doc);
  EXPECT_FALSE(a->Specified);  // marking is not giving a value
}

// ---- Copies ----

// The copy of each class that can be copied: same class, same fields, owned by the clone
// owner, unattached, whatever DEEP says for the nodes without children.
TEST(Copy, CharacterDataAndDocumentTypes) {
  TTestDocument doc;
  TXMLDocument other;
  struct Row {
    std::function<TDOMNode*(TTestDocument&)> create;
    const char* className;
  };
  // Five rows, each cloned shallow and deep and for two owners, make twenty copies. The rows cover
  // a long value with every byte, an empty value, a CDATA end mark without its ">", an embedded
  // NUL and a node that has a name but no data.
  const Row rows[] = {
      {[](TTestDocument& d) { return d.CreateTextNode(testing::AllBytes(300)); }, "TDOMText"},
      {[](TTestDocument& d) { return d.CreateTextNode(""); }, "TDOMText"},
      {[](TTestDocument& d) { return d.CreateCDATASection("a]]b"); }, "TDOMCDATASection"},
      {[](TTestDocument& d) { return d.CreateComment(std::string("c\0c", 3)); }, "TDOMComment"},
      {[](TTestDocument& d) {
         // Made with new and named by hand, so that the copy has a name to carry over.
         auto* dt = new TDOMDocumentType(&d);
         dt->SetNodeName("memo");
         return dt;
       },
       "TDOMDocumentType"},
  };
  for (const Row& row : rows) {
    for (bool deep : {false, true}) {
      for (TDOMDocument* owner :
           {static_cast<TDOMDocument*>(&doc), static_cast<TDOMDocument*>(&other)}) {
        SCOPED_TRACE(std::string(row.className) + (deep ? " deep" : " shallow") +
                     (owner == &doc ? "" : " for another document"));
        // Each round has a parent of its own, so the original has a real place in a tree and the
        // checks can tell that the copy did not take that place over.
        TDOMElement* parent = doc.CreateElement("parent");
        doc.AppendChild(parent);
        TDOMNode* original = parent->AppendChild(row.create(doc));
        // The first form leaves out the owner and must default to the original's document; the
        // second names the owner. The owner check below covers both.
        std::unique_ptr<TDOMNode> copy(owner == &doc ? original->CloneNode(deep)
                                                     : original->CloneNode(deep, owner));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), original);
        EXPECT_STREQ(copy->ClassName(), row.className);
        EXPECT_EQ(copy->NodeType(), original->NodeType());
        EXPECT_EQ(copy->NodeName(), original->NodeName());
        EXPECT_EQ(copy->NodeValue(), original->NodeValue());
        EXPECT_EQ(copy->OwnerDocument(), owner);
        EXPECT_EQ(copy->ParentNode(), nullptr);
        EXPECT_EQ(copy->NextSibling(), nullptr);
        EXPECT_EQ(original->ParentNode(), parent);
        // Destroys the parent with the original while the copy is still alive. The copy is
        // destroyed after this, at the end of the round, so it must not depend on anything of the
        // original.
        doc.RemoveChild(parent);
      }
    }
  }
}

// A document type copy is a plain TDOMDocumentType, without the Entities of the original.
TEST(Copy, DocumentTypeLeavesEntitiesBehind) {
  // The subclass differs just in its class name, which makes it visible that the clone is built as
  // the base class and not as the class of the original.
  class TDerivedDocumentType : public TDOMDocumentType {
   public:
    using TDOMDocumentType::TDOMDocumentType;
    const char* ClassName() const noexcept override { return "TDerivedDocumentType"; }
  };
  TTestDocument doc;
  auto* dt = new TDerivedDocumentType(&doc);
  // The document type has to be registered before SetHTMLExternalID is called, since that call
  // does nothing on a document without one.
  doc.SetDocType(dt);
  doc.AppendChild(dt);
  SetHTMLExternalID(&doc, "html", "-//P//EN", "s.dtd");
  // Makes sure there are entities to leave behind; without them the null check on the copy would
  // prove nothing.
  ASSERT_NE(dt->Entities(), nullptr);
  std::unique_ptr<TDOMNode> copy(dt->CloneNode(true));
  EXPECT_STREQ(copy->ClassName(), "TDOMDocumentType");
  EXPECT_EQ(copy->NodeName(), "html");
  EXPECT_EQ(static_cast<TDOMDocumentType*>(copy.get())->Entities(), nullptr);
  EXPECT_EQ(dt->Entities()->Length(), 1);
}

// A line per node of the tree under NODE, attributes included, for comparing a copy with its
// original.
std::string Outline(const TDOMNode* node) {
  // Walks the tree depth first with a stack of its own instead of recursion. Each line holds two
  // spaces per level, then class, name and value, so two trees with equal outlines agree in shape
  // and content, though not necessarily in owner.
  std::string out;
  std::vector<std::pair<const TDOMNode*, int>> stack{{node, 0}};
  while (!stack.empty()) {
    // Taken by value, because pop_back destroys the stack's entry before the pair is used.
    auto [n, depth] = stack.back();
    stack.pop_back();
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + n->ClassName() + " [" +
           std::string(n->NodeName()) + "] [" + n->GetNodeValue() + "]";
    if (n->NodeType() == ATTRIBUTE_NODE && static_cast<const TDOMAttr*>(n)->Specified)
      out += " specified";
    out += "\n";
    std::vector<std::pair<const TDOMNode*, int>> next;
    // The map is null for nodes that have no attributes. Attributes are collected before children
    // and so are printed first.
    if (const TDOMNamedNodeMap* map = n->GetAttributes()) {
      for (std::int32_t i = 0; i < map->Length(); ++i) next.push_back({map->Item(i), depth + 1});
    }
    for (const TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling())
      next.push_back({c, depth + 1});
    // Pushed in reverse because the stack gives back the last entry first. With b, a and child
    // collected, b ends on top and is printed, with its own text, before a.
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  return out;
}

// The sample tree for the element copies. It holds a specified and an unspecified attribute, a
// nested element with an attribute of its own, and several kinds of leaves. The document owns the
// nodes; e is just a way in.
struct ElementTree {
  TXMLDocument doc;
  TDOMElement* e;
  ElementTree() {
    e = doc.CreateElement("e");
    doc.AppendChild(e);
    e->Attributes().SetNamedItem(testing::MakeAttribute(doc, "b", "2"));
    // Given its two texts by AppendChild and not by SetNodeValue, so Specified stays false while
    // the value reads "xy". A copy that went through SetNodeValue would set the flag and merge the
    // texts.
    TDOMAttr* unspecified = doc.CreateAttribute("a");
    unspecified->AppendChild(doc.CreateTextNode("x"));
    unspecified->AppendChild(doc.CreateTextNode("y"));
    e->Attributes().SetNamedItem(unspecified);
    TDOMNode* child = e->AppendChild(doc.CreateElement("child"));
    static_cast<TDOMElement*>(child)->Attributes().SetNamedItem(
        testing::MakeAttribute(doc, "c", "3"));
    child->AppendChild(doc.CreateTextNode("text"));
    child->AppendChild(doc.CreateCDATASection("cdata"));
    e->AppendChild(doc.CreateComment("note"));
    // Placed under the element as an ordinary child, without SetDocType, so that the deep copy
    // meets this class as well.
    e->AppendChild(new TDOMDocumentType(&doc));
  }
};

// Attributes are copied with their text children even when DEEP is false, unlike a shallow clone
// made of an attribute itself, which comes without its value.
TEST(Copy, ElementWithoutDeepCopiesItsAttributesOnly) {
  ElementTree t;
  std::unique_ptr<TDOMNode> copy(t.e->CloneNode(false));
  EXPECT_EQ(Outline(copy.get()),
            "TDOMElement [e] []\n"
            "  TDOMAttr [b] [2] specified\n"
            "    TDOMText [#text] [2]\n"
            "  TDOMAttr [a] [xy]\n"
            "    TDOMText [#text] [x]\n"
            "    TDOMText [#text] [y]\n");
  EXPECT_EQ(copy->OwnerDocument(), &t.doc);
  EXPECT_EQ(copy->ParentNode(), nullptr);
  const TDOMNamedNodeMap* map = copy->GetAttributes();
  ASSERT_EQ(map->Length(), 2);
  EXPECT_EQ(map->OwnerDocument(), &t.doc);
  for (std::int32_t i = 0; i < map->Length(); ++i) {
    // The same index must hold a different node: the copy keeps the order of the attributes but
    // shares none of them.
    EXPECT_NE(map->Item(i), t.e->Attributes().Item(i));
    // The copy's map holds them (and destroys them with the copy), so they are in use.
    EXPECT_EQ(static_cast<TDOMAttr*>(map->Item(i))->OwnerMap, map);
  }
  EXPECT_TRUE(LinksConsistent(copy.get()));
}

TEST(Copy, DeepElementCopiesTheWholeTree) {
  ElementTree t;
  TXMLDocument other;
  for (TDOMDocument* owner :
       {static_cast<TDOMDocument*>(&t.doc), static_cast<TDOMDocument*>(&other)}) {
    std::unique_ptr<TDOMNode> copy(t.e->CloneNode(true, owner));
    // The outline shows neither owners nor addresses, which is why the links, the node counts and
    // the owners are checked separately below.
    EXPECT_EQ(Outline(copy.get()), Outline(t.e));
    std::size_t copied = 0;
    std::size_t original = 0;
    ASSERT_TRUE(LinksConsistent(copy.get(), &copied));
    ASSERT_TRUE(LinksConsistent(t.e, &original));
    EXPECT_EQ(copied, original);
    // Every node of the copy is new and belongs to the clone owner.
    std::vector<const TDOMNode*> stack{copy.get()};
    while (!stack.empty()) {
      const TDOMNode* n = stack.back();
      stack.pop_back();
      EXPECT_EQ(n->OwnerDocument(), owner);
      for (const TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling()) stack.push_back(c);
      if (const TDOMNamedNodeMap* map = n->GetAttributes()) {
        EXPECT_EQ(map->OwnerDocument(), owner);
        for (std::int32_t i = 0; i < map->Length(); ++i) stack.push_back(map->Item(i));
      }
    }
    if (owner == &other) {
      // The document takes the tree over, so release() must give up the unique_ptr's hold or the
      // tree would be destroyed twice. In the other round the unique_ptr destroys the copy itself.
      other.AppendChild(copy.release());  // a copy for another document can be attached there
      EXPECT_TRUE(LinksConsistent(&other));
    }
  }
}

TEST(Copy, AttributeCopies) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMAttr* a = testing::MakeAttribute(doc, "a", "value");
  e->Attributes().SetNamedItem(a);

  // The value lives in the children, so a shallow copy has an empty value and yet keeps the
  // Specified flag of the original.
  std::unique_ptr<TDOMNode> shallow(a->CloneNode(false));
  EXPECT_STREQ(shallow->ClassName(), "TDOMAttr");
  EXPECT_EQ(shallow->NodeName(), "a");
  EXPECT_FALSE(shallow->HasChildNodes());
  EXPECT_EQ(shallow->GetNodeValue(), "");
  EXPECT_TRUE(static_cast<TDOMAttr*>(shallow.get())->Specified);

  // A deep copy has the value and is not in use: another element of the document takes it,
  // which the original is refused.
  auto* deep = static_cast<TDOMAttr*>(a->CloneNode(true));
  EXPECT_EQ(deep->GetNodeValue(), "value");
  EXPECT_EQ(deep->OwnerMap, nullptr);
  TDOMElement* f = doc.CreateElement("f");
  doc.AppendChild(f);
  // The result is null because f had no attribute of that name to hand back. From here on the map
  // of f owns the copy.
  EXPECT_EQ(f->Attributes().SetNamedItem(deep), nullptr);
  EXPECT_EQ(deep->OwnerMap, &f->Attributes());
  // The original is still held by the map of e, so taking it into a second map has to fail.
  EXPECT_TRUE(Raises([&] { f->Attributes().SetNamedItem(a); }, "EDOMInUseAttribute", 10,
                     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"));

  // No value was ever set, so the copy must not turn Specified on. This attribute joins no map,
  // which leaves the test to delete it.
  TDOMAttr* fresh = doc.CreateAttribute("u");
  std::unique_ptr<TDOMNode> unspecified(fresh->CloneNode(true));
  EXPECT_FALSE(static_cast<TDOMAttr*>(unspecified.get())->Specified);
  delete fresh;
}

// CloneChildrenInto appends after what the copy already holds; a child that cannot be copied
// stops it there, keeping the children copied before it.
TEST(Copy, CloneChildrenIntoStopsAtTheFirstFailure) {
  TXMLDocument doc;
  TDOMElement* source = doc.CreateElement("source");
  doc.AppendChild(source);
  source->AppendChild(doc.CreateTextNode("one"));
  // AppendChild returns the node it added, so the inner text goes under "two" and not beside it.
  source->AppendChild(doc.CreateElement("two"))->AppendChild(doc.CreateTextNode("inner"));
  // An entity is the kind that cannot be cloned here. It stands between children that can, so the
  // text "four" after it shows whether copying went on.
  source->AppendChild(doc.CreateEntity("entity"));
  source->AppendChild(doc.CreateTextNode("four"));
  std::unique_ptr<TDOMElement> target(doc.CreateElement("target"));
  target->AppendChild(doc.CreateComment("already"));
  EXPECT_TRUE(Raises([&] { source->CloneChildrenInto(target.get(), &doc); }, "EDOMNotSupported", 9,
                     "EDOMNotSupported in CloneNode not implemented for TDOMEntity"));
  EXPECT_EQ(ChildNames(target.get()), "#comment,#text,two");
  // The element before the failure was copied whole, with its inner text, and not just as an empty
  // shell.
  EXPECT_EQ(ChildNames(target->LastChild()), "#text");
  EXPECT_TRUE(LinksConsistent(target.get()));
  // The failure must leave the source as it was.
  EXPECT_EQ(ChildNames(source), "#text,two,entity,#text");
}

// ---- SetHTMLExternalID ----

TEST(HTMLExternalID, WithoutADocumentTypeNothingHappens) {
  TTestDocument doc;
  doc.AppendChild(doc.CreateElement("html"));
  const std::string before = testing::Snapshot({&doc});
  SetHTMLExternalID(&doc, "html", "p", "s");
  SetHTMLExternalID(nullptr, "html", "p", "s");
  EXPECT_EQ(testing::Snapshot({&doc}), before);
  EXPECT_EQ(doc.DocType(), nullptr);
}

TEST(HTMLExternalID, RecordsOneEntityAndRenamesTheDocumentType) {
  TTestDocument doc;
  auto* dt = new TDOMDocumentType(&doc);
  // Differs from the name passed below, so that the renaming can be seen.
  dt->SetNodeName("HTML");
  doc.SetDocType(dt);
  doc.AppendChild(dt);
  EXPECT_EQ(dt->Entities(), nullptr);

  SetHTMLExternalID(&doc, "html", "-//W3C//DTD XHTML 1.0 Strict//EN", "first.dtd");
  ASSERT_NE(dt->Entities(), nullptr);
  TDOMNamedNodeMap* first = dt->Entities();
  ASSERT_EQ(first->Length(), 1);
  EXPECT_EQ(first->OwnerDocument(), &doc);
  auto* entity = static_cast<TDOMEntity*>(first->Item(0));
  EXPECT_EQ(entity->NodeType(), ENTITY_NODE);
  // The entity is called "xhtml" whatever name is passed: the name argument goes to the document
  // type, as the second call with "h\0" confirms.
  EXPECT_EQ(entity->NodeName(), "xhtml");
  EXPECT_EQ(entity->OwnerDocument(), &doc);
  // The entity is held by the map and not by the child list, so it has an owner document but no
  // parent.
  EXPECT_EQ(entity->ParentNode(), nullptr);
  EXPECT_EQ(entity->PublicID, "-//W3C//DTD XHTML 1.0 Strict//EN");
  EXPECT_EQ(entity->SystemID, "first.dtd");
  EXPECT_EQ(entity->NotationName, "");
  EXPECT_EQ(dt->NodeName(), "html");

  // A second call replaces map and entity (the old ones are released: the leak check sees).
  SetHTMLExternalID(&doc, std::string("h\0", 2), "", std::string("s\xff", 2));
  ASSERT_NE(dt->Entities(), nullptr);
  ASSERT_EQ(dt->Entities()->Length(), 1);
  // Fetched anew, because the map and entity pointers taken after the first call are no longer
  // valid.
  auto* second = static_cast<TDOMEntity*>(dt->Entities()->Item(0));
  EXPECT_EQ(second->NodeName(), "xhtml");
  EXPECT_EQ(second->PublicID, "");
  EXPECT_EQ(second->SystemID, std::string("s\xff", 2));
  EXPECT_EQ(dt->NodeName(), std::string("h\0", 2));
  // The new name is also seen through the document's child list, with its NUL kept.
  EXPECT_EQ(ChildNames(&doc), std::string("h\0", 2));
}

// ---- Node lists ----

TEST(NodeList, ChildNodesAndReferenceCounts) {
  // A list starts with a count of 1 that belongs to the caller, and both AddRef and Release return
  // the new count: 1, 2, 1, then 0, at which the list is gone and must not be touched.
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMNodeList* list = e->GetChildNodes();
  EXPECT_EQ(list->Node, e);
  EXPECT_EQ(list->Filter, "*");
  // The filter "*" stands for no filtering, so the flag stays off although Filter is not empty.
  EXPECT_FALSE(list->UseFilter);
  EXPECT_EQ(list->RefCount, 1);
  EXPECT_EQ(list->AddRef(), 2);
  EXPECT_EQ(list->Release(), 1);
  EXPECT_EQ(list->Node, e);       // still alive
  EXPECT_EQ(list->Release(), 0);  // destroyed here; ASan and valgrind see a second release

  std::unique_ptr<TDOMText> text(doc.CreateTextNode("t"));
  TDOMNodeList* textList = text->GetChildNodes();
  // A node that has no children still gives a list, bound to the node itself.
  EXPECT_EQ(textList->Node, text.get());
  EXPECT_EQ(textList->Release(), 0);

  // Strings close to "*", and the empty one, still count as real filters and turn the flag on.
  for (const char* filter : {"a", "", "**", "* "}) {
    auto* filtered = new TDOMNodeList(e, filter);
    EXPECT_TRUE(filtered->UseFilter) << filter;
    EXPECT_EQ(filtered->Filter, filter);
    EXPECT_EQ(filtered->Release(), 0);
  }
}

}  // namespace
}  // namespace norvex
