// SPDX-License-Identifier: MIT
// The new read and change operations on trees as the reader leaves them: attributes kept as
// compact name and value pairs and texts held by their element or attribute as values. Reading
// by name or through a list must give what the nodes would give, and make no node it does not
// hand out.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <norvex/dom/dom.h>
#include <norvex/platform/text_sink.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "dom/node_access.h"

namespace norvex {
namespace {

std::unique_ptr<TXMLDocument> Read(std::string_view text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "forms.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

std::string Written(TXMLDocument* document) {
  TStringSink sink;
  WriteXML(document, sink);
  return sink.Text;
}

bool Compact(const TDOMElement* element) {
  return detail::NodeAccess::CompactAttributes(element->Attributes()) != nullptr;
}

bool Held(const TDOMNode* node) { return detail::NodeAccess::PendingText(node).has_value(); }

constexpr std::string_view kText =
    "<r><e a='1' long='a value longer than fifteen bytes' amp='x&amp;y' a='3' empty=''>"
    "text of e</e><f only='x'/><g ref='x&ent;y'/></r>";

TEST(ReadForms, AttributesByNameMakeNoNodes) {
  auto doc = Read(kText);
  TDOMElement* r = doc->GetDocumentElement();
  ASSERT_NE(r, nullptr);
  auto* e = static_cast<TDOMElement*>(r->FirstChild());
  ASSERT_TRUE(Compact(e));
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"a", "3"},  // a name given twice: the later value, in the earlier place
      {"long", "a value longer than fifteen bytes"},
      {"amp", "x&y"},
      {"empty", ""},
      {"missing", ""},
      {"A", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(e->GetAttribute(c.name), c.value) << c.name;
  EXPECT_EQ(e->Attributes().GetNamedItem("missing"), nullptr);
  EXPECT_TRUE(Compact(e));  // nothing was made
  EXPECT_EQ(e->Attributes().Length(), 4);

  // Handing out a node makes the map's nodes, the ones that Item gives.
  TDOMAttr* amp = e->GetAttributeNode("amp");
  ASSERT_NE(amp, nullptr);
  EXPECT_FALSE(Compact(e));
  EXPECT_EQ(amp, e->Attributes().Item(2));
  EXPECT_EQ(amp->GetValue(), "x&y");
  EXPECT_EQ(amp->OwnerMap, &e->Attributes());
  const auto where = SourcePosition(*amp);
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(where->Pos, 54u);  // the first byte of its name
  // The nodes are the attributes from then on: a change through them is read by name.
  amp->SetNodeValue("changed");
  EXPECT_EQ(e->GetAttribute("amp"), "changed");
  e->Attributes().Item(0)->SetNodeName("renamed");
  EXPECT_EQ(e->GetAttribute("a"), "");
  EXPECT_EQ(e->GetAttribute("renamed"), "3");

  // An attribute the reader made a node for at once (it holds a reference).
  auto* g = static_cast<TDOMElement*>(r->LastChild());
  EXPECT_EQ(g->GetAttribute("ref"), "x&ent;y");
}

TEST(ReadForms, ChangesToCompactAttributes) {
  auto doc = Read(kText);
  TDOMElement* r = doc->GetDocumentElement();
  auto* e = static_cast<TDOMElement*>(r->FirstChild());
  auto* f = static_cast<TDOMElement*>(e->NextSibling());
  // Names that are not there change nothing, not even the form.
  f->RemoveAttribute("missing");
  EXPECT_THROW(f->Attributes().RemoveNamedItem("missing"), EDOMNotFound);
  EXPECT_TRUE(Compact(f));
  // The last attribute of a compact map goes.
  std::unique_ptr<TDOMNode> only(f->Attributes().RemoveNamedItem("only"));
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->GetNodeValue(), "x");
  EXPECT_EQ(static_cast<TDOMAttr*>(only.get())->OwnerMap, nullptr);
  EXPECT_EQ(f->Attributes().Length(), 0);
  EXPECT_EQ(f->GetAttribute("only"), "");
  // SetAttribute in place and at the end, RemoveAttribute of a compact one.
  e->SetAttribute("long", "short");
  e->SetAttribute("new", "<\"&>");
  e->RemoveAttribute("empty");
  f->SetAttribute("back", "again");
  EXPECT_EQ(Written(doc.get()),
            "<?xml version=\"1.0\"?>\n<r>\n"
            "  <e a=\"3\" long=\"short\" amp=\"x&amp;y\" new=\"<&quot;&amp;>\">text of e</e>\n"
            "  <f back=\"again\"/>\n  <g ref=\"x&amp;ent;y\"/>\n</r>\n");
  // RemoveAttributeNode of a node made for a compact map.
  auto doc2 = Read(kText);
  auto* e2 = static_cast<TDOMElement*>(doc2->GetDocumentElement()->FirstChild());
  TDOMAttr* a = e2->GetAttributeNode("a");
  ASSERT_TRUE(Compact(e2) == false);
  std::unique_ptr<TDOMAttr> removed(e2->RemoveAttributeNode(a));
  EXPECT_EQ(removed->GetValue(), "3");
  EXPECT_EQ(e2->Attributes().Item(0)->NodeName(), "long");
}

TEST(ReadForms, HeldTextsInListsAndCharacterData) {
  auto doc = Read("<r><p>one</p><q k='v'>two</q><p>three<b/>four</p></r>");
  TDOMElement* r = doc->GetDocumentElement();
  auto* p = static_cast<TDOMElement*>(r->FirstChild());
  ASSERT_TRUE(Held(p));
  TDOMNodeList* elements = doc->GetElementsByTagName("*");
  EXPECT_EQ(elements->Length(), 5);
  EXPECT_EQ(elements->Item(1), p);
  EXPECT_EQ(elements->Item(4)->NodeName(), "b");
  elements->Release();
  TDOMNodeList* ps = r->GetElementsByTagName("p");
  EXPECT_EQ(ps->Length(), 2);
  ps->Release();
  r->Normalize();  // a held text is normal already
  EXPECT_TRUE(Held(p));
  EXPECT_TRUE(Held(p->NextSibling()));
  EXPECT_TRUE(Held(static_cast<TDOMElement*>(p->NextSibling())->Attributes().Item(0)));

  // A child list counts a held text without making it; handing it out makes it.
  TDOMNodeList* children = p->GetChildNodes();
  EXPECT_EQ(children->Length(), 1);
  EXPECT_TRUE(Held(p));
  auto* text = static_cast<TDOMText*>(children->Item(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text, p->GetFirstChild());
  EXPECT_EQ(children->Item(1), nullptr);
  EXPECT_EQ(text->GetData(), "one");
  EXPECT_EQ(text->SubstringData(1, 5), "ne");
  TDOMText* rest = text->SplitText(1);
  EXPECT_EQ(children->Length(), 2);
  EXPECT_EQ(children->Item(1), rest);
  children->Release();
  EXPECT_EQ(text->GetData(), "o");
  EXPECT_EQ(rest->GetData(), "ne");
  rest->ReplaceData(0, 1, "NE-");
  text->DeleteData(0, 0);
  EXPECT_EQ(Written(doc.get()),
            "<?xml version=\"1.0\"?>\n<r>\n  <p>oNE-e</p>\n  <q k=\"v\">two</q>\n"
            "  <p>three<b/>four</p>\n</r>\n");
  p->Normalize();
  EXPECT_EQ(p->GetFirstChild()->GetNodeValue(), "oNE-e");
  EXPECT_EQ(p->GetFirstChild(), p->GetLastChild());
}

}  // namespace
}  // namespace norvex
