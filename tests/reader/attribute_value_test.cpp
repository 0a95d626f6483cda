// SPDX-License-Identifier: MIT
// Attributes read with a plain value, and elements read with one text, hold that text as a
// value until their text child is asked for. Every operation must see the same tree as for a
// node built through the DOM with one text child: each case runs on a read node and on such a
// built twin and compares the results. Whole documents are compared the same way, dumped and
// written before and after every text child has been made.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>
#include <norvex/reader/xml_reader.h>
#include <norvex/writer/writer.h>
#include "dom/node_access.h"
#include "read_helpers.h"

namespace norvex::test {
namespace {

// The facts about ATTRIBUTE's children that a caller can see.
std::string Children(const TDOMNode* attribute) {
  std::string out = attribute->HasChildNodes() ? "has children:" : "no children:";
  const TDOMNode* previous = nullptr;
  for (const TDOMNode* child = attribute->GetFirstChild(); child; child = child->NextSibling()) {
    out += std::string(" ") + child->ClassName() + "(" + std::string(child->NodeValue()) + ")";
    if (child->ParentNode() != attribute) out += "[wrong parent]";
    if (child->PreviousSibling() != previous) out += "[wrong previous]";
    if (child->OwnerDocument() != attribute->OwnerDocument()) out += "[wrong owner]";
    previous = child;
  }
  if (attribute->GetLastChild() != previous) out += " [wrong last]";
  out += " value=" + attribute->GetNodeValue();
  out += " nodeValue=" + std::string(attribute->NodeValue());
  return out;
}

struct TwinCase {
  const char* name;
  std::function<std::string(TDOMDocument*, TDOMNode*)> run;
};

std::string TextClass(TDOMNode* node) { return node ? node->ClassName() : "null"; }

const std::vector<TwinCase>& TwinCases() {
  static const std::vector<TwinCase> cases = {
      {"inspect", [](TDOMDocument*, TDOMNode* a) { return Children(a); }},
      {"first child first",
       [](TDOMDocument*, TDOMNode* a) {
         TDOMNode* first = static_cast<TDOMNode_WithChildren*>(a)->FirstChild();
         return TextClass(first) + " " + std::string(first->NodeValue()) + " " + Children(a);
       }},
      {"last child first",
       [](TDOMDocument*, TDOMNode* a) {
         return TextClass(static_cast<TDOMNode_WithChildren*>(a)->LastChild());
       }},
      {"value only", [](TDOMDocument*, TDOMNode* a) { return a->GetNodeValue(); }},
      {"set value",
       [](TDOMDocument*, TDOMNode* a) {
         a->SetNodeValue("new & \"value\"");
         const bool specified =
             a->NodeType() == ATTRIBUTE_NODE && static_cast<TDOMAttr*>(a)->Specified;
         return Children(a) + (specified ? " specified" : "");
       }},
      {"set empty value",
       [](TDOMDocument*, TDOMNode* a) {
         a->SetNodeValue("");
         return Children(a);
       }},
      {"append text",
       [](TDOMDocument* d, TDOMNode* a) {
         a->AppendChild(d->CreateTextNode("-more"));
         return Children(a);
       }},
      {"insert before first",
       [](TDOMDocument* d, TDOMNode* a) {
         a->InsertBefore(d->CreateTextNode("pre-"), a->GetFirstChild());
         return Children(a);
       }},
      {"remove the text",
       [](TDOMDocument*, TDOMNode* a) {
         a->RemoveChild(a->GetFirstChild());
         return Children(a);
       }},
      {"replace the text",
       [](TDOMDocument* d, TDOMNode* a) {
         a->ReplaceChild(d->CreateTextNode("other"), a->GetFirstChild());
         return Children(a);
       }},
      {"remove a stranger",
       [](TDOMDocument* d, TDOMNode* a) {
         std::unique_ptr<TDOMNode> stranger(d->CreateTextNode("x"));
         try {
           a->RemoveChild(stranger.get());
         } catch (const EDOMHierarchyRequest& e) {
           return std::string(e.Message()) + " " + Children(a);
         }
         return std::string("no exception");
       }},
      {"deep clone",
       [](TDOMDocument*, TDOMNode* a) {
         std::unique_ptr<TDOMNode> copy(a->CloneNode(true));
         a->SetNodeValue("changed");  // the copy keeps its own value
         return Children(copy.get()) + " | " + Children(a);
       }},
      {"shallow clone",
       [](TDOMDocument*, TDOMNode* a) {
         std::unique_ptr<TDOMNode> copy(a->CloneNode(false));
         return Children(copy.get());
       }},
      {"clone into another document",
       [](TDOMDocument*, TDOMNode* a) {
         TXMLDocument other;
         std::unique_ptr<TDOMNode> copy(a->CloneNode(true, &other));
         return std::string(copy->GetFirstChild()->OwnerDocument() == &other ? "other " : "") +
                Children(copy.get());
       }},
      {"child list",
       [](TDOMDocument*, TDOMNode* a) {
         TDOMNodeList* list = a->GetChildNodes();
         std::string out = list->Node == a ? "list of the attribute " : "wrong list ";
         list->Release();
         return out + Children(a);
       }},
      {"text moved out",
       [](TDOMDocument* d, TDOMNode* a) {
         TDOMElement* holder = d->CreateElement("holder");
         d->AppendChild(holder);
         holder->AppendChild(a->GetFirstChild());
         return Children(a) + " holder:" + std::string(holder->GetFirstChild()->NodeValue());
       }},
  };
  return cases;
}

enum class Holder { Attribute, Element };

// Printed by name, so that the test names ctest lists are readable.
void PrintTo(Holder holder, std::ostream* out) {
  *out << (holder == Holder::Attribute ? "attribute" : "element");
}

class PendingValue : public ::testing::TestWithParam<std::tuple<Holder, std::size_t>> {};

TEST_P(PendingValue, MatchesANodeWithATextChild) {
  const auto [holder, index] = GetParam();
  const TwinCase& c = TwinCases()[index];
  SCOPED_TRACE(c.name);
  // Read: the text is held by the node itself.
  auto read =
      ReadDocument(holder == Holder::Attribute ? "<r a='plain value'/>" : "<r>plain value</r>");
  auto* element = static_cast<TDOMElement*>(read->GetFirstChild());
  TDOMNode* readNode = holder == Holder::Attribute ? element->Attributes()[0] : element;
  // Built: the same node through the DOM operations.
  TXMLDocument built;
  TDOMNode_WithChildren* twin;
  if (holder == Holder::Attribute) {
    twin = built.CreateAttribute("a");
  } else {
    twin = built.CreateElement("r");
  }
  std::unique_ptr<TDOMNode> owner(twin);
  twin->AppendChild(built.CreateTextNode("plain value"));

  const std::string fromRead = c.run(read.get(), readNode);
  const std::string fromBuilt = c.run(&built, twin);
  EXPECT_EQ(fromRead, fromBuilt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingValue,
    ::testing::Combine(::testing::Values(Holder::Attribute, Holder::Element),
                       ::testing::Range<std::size_t>(0, TwinCases().size())),
    [](const ::testing::TestParamInfo<std::tuple<Holder, std::size_t>>& param) {
      std::string name = std::get<0>(param.param) == Holder::Attribute ? "attribute_" : "element_";
      name += TwinCases()[std::get<1>(param.param)].name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Makes every pending text of the tree under ROOT a node, attributes included.
void MakeAllTextNodes(TDOMNode* root) {
  std::vector<TDOMNode*> stack{root};
  while (!stack.empty()) {
    TDOMNode* node = stack.back();
    stack.pop_back();
    if (const TDOMNamedNodeMap* attributes = node->GetAttributes()) {
      for (std::int32_t i = 0; i < attributes->Length(); ++i) stack.push_back((*attributes)[i]);
    }
    for (TDOMNode* child = node->GetFirstChild(); child; child = child->NextSibling()) {
      stack.push_back(child);
    }
  }
}

std::string Written(TXMLDocument* document) {
  TStringSink sink;
  WriteXML(document, sink);
  return sink.Text;
}

// The dump and the writer give the same bytes whether the texts are still held as values or
// have been made nodes, for every layout the writer distinguishes (text first or after an
// element, text content with elements inside, nesting, escapes, empty elements, CDATA).
TEST(PendingValue, DocumentsDumpAndWriteTheSameEitherWay) {
  const char* const documents[] = {
      "<r>text</r>",
      "<r>\n  <a>one</a>\n  <b x='1'>two</b>\n  <c/>\n</r>",
      "<r>lead <b>bold</b> tail</r>",
      "<r><a>x</a>after<b>y</b><c><d>deep</d></c></r>",
      "<r>a &lt; b &amp; c</r>",
      "<r><a>&amp;first</a><b>last&gt;</b><c>&quot;</c></r>",
      "<r><a>esc &lt;&gt; in</a><![CDATA[raw]]><b>t</b><!--c--></r>",
      "<r><p>text <q>in <s>in</s> text</q></p><e/></r>",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    auto held = ReadDocument(text);
    auto made = ReadDocument(text);
    MakeAllTextNodes(made.get());
    EXPECT_EQ(Dump(held.get()), Dump(made.get()));
    EXPECT_EQ(Written(held.get()), Written(made.get()));
  }
}

// The dump and the writer read held texts where they are: neither makes a node.
TEST(PendingValue, DumpAndWriterMakeNoNode) {
  auto document = ReadDocument("<r a='value'>text</r>");
  auto* element = static_cast<TDOMElement*>(document->GetFirstChild());
  ASSERT_TRUE(detail::NodeAccess::PendingText(element).has_value());
  ASSERT_TRUE(detail::NodeAccess::PendingText(element->Attributes()[0]).has_value());
  Dump(document.get());
  Written(document.get());
  EXPECT_EQ(detail::NodeAccess::PendingText(element), "text");
  EXPECT_EQ(detail::NodeAccess::PendingText(element->Attributes()[0]), "value");
}

// Copying reads held texts where they are too: the source keeps them held, and a copy into
// another document has its own bytes, so it outlives the source's document.
TEST(PendingValue, CopyLeavesThemHeldAndOwnsItsText) {
  const char* text = "<r a='value'><p>a text longer than fifteen bytes</p><q b='x'>t</q></r>";
  auto document = ReadDocument(text);
  auto* root = static_cast<TDOMElement*>(document->GetFirstChild());
  auto* p = root->FirstChild();
  const std::string expected = Dump(root);
  TXMLDocument other;
  TDOMNode* copy = root->CloneNode(true, &other);
  other.AppendChild(copy);
  EXPECT_EQ(detail::NodeAccess::PendingText(p), "a text longer than fifteen bytes");
  EXPECT_EQ(detail::NodeAccess::PendingText(p->NextSibling()), "t");
  document.reset();
  EXPECT_EQ(Dump(copy), expected);
  // The copied texts are nodes on request, like any held text.
  EXPECT_EQ(copy->GetFirstChild()->GetFirstChild()->NodeValue(),
            "a text longer than fifteen bytes");
  auto made = ReadDocument(text);
  MakeAllTextNodes(made.get());
  EXPECT_EQ(Dump(copy), Dump(made->GetFirstChild()));
}

// A read attribute taken out of its element outlives the document; its value still borrows
// from the input the store keeps, and its text child is made only now, with no owner.
TEST(PendingValue, OutlivesItsDocument) {
  auto document = ReadDocument("<r a='a value longer than fifteen bytes' b='x'/>");
  auto* element = static_cast<TDOMElement*>(document->GetFirstChild());
  TDOMAttr* replacement = document->CreateAttribute("a");
  std::unique_ptr<TDOMNode> taken(element->Attributes().SetNamedItem(replacement));
  ASSERT_NE(taken, nullptr);
  document.reset();
  EXPECT_EQ(taken->GetNodeValue(), "a value longer than fifteen bytes");
  TDOMNode* text = taken->GetFirstChild();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->NodeValue(), "a value longer than fifteen bytes");
  EXPECT_EQ(text->ParentNode(), taken.get());
  EXPECT_EQ(text->OwnerDocument(), nullptr);
}

// What a caller can see of every element's attributes under ROOT, in document order: name,
// class, Specified, owner map and the children of each (the maps' nodes are made here).
std::string AttributeStructure(TDOMNode* root) {
  std::string out;
  std::vector<TDOMNode*> stack{root};
  while (!stack.empty()) {
    TDOMNode* node = stack.back();
    stack.pop_back();
    if (TDOMNamedNodeMap* attributes = node->GetAttributes()) {
      out.append(node->NodeName()).append("[").append(std::to_string(attributes->Length()));
      out.append("]");
      for (std::int32_t i = 0; i < attributes->Length(); ++i) {
        auto* attribute = static_cast<TDOMAttr*>(attributes->Item(i));
        out.append(" ").append(attribute->NodeName()).append(":").append(attribute->ClassName());
        if (attribute->Specified) out += "[specified]";
        if (attribute->OwnerMap && attribute->OwnerMap != attributes) out += "[wrong map]";
        if (!attribute->OwnerMap) out += "[not in use]";
        if (attribute->ParentNode()) out += "[has parent]";
        out.append(" {").append(Children(attribute)).append("}");
      }
      out += "\n";
    }
    std::vector<TDOMNode*> children;
    for (TDOMNode* child = node->GetFirstChild(); child; child = child->NextSibling()) {
      children.push_back(child);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

// A reader of a derived class makes every attribute a node as it reads; the plain reader keeps
// attributes with plain values (or values with predefined references only) compact in the
// map. Both must give the same attributes, with the same children, and the same errors.
class TNodeReader : public TXMLReader {};

std::string ReadWith(TXMLReader& reader, const std::string& text) {
  std::string outcome;
  try {
    reader.ParseDocument(text.c_str(), "doc.xml");
    outcome = Dump(reader.Document) + AttributeStructure(reader.Document);
  } catch (const EXMLReadError& e) {
    outcome = e.Message();
  }
  delete reader.Document;
  return outcome;
}

TEST(CompactAttributes, SameAttributesAsNodesForEveryKindOfValue) {
  const std::string entity = "<!DOCTYPE r [<!ENTITY e 'x'>]>";
  std::string many = "<r";
  for (int i = 0; i < 70; ++i) many += " n" + std::to_string(i) + "='v" + std::to_string(i) + "'";
  const std::string longText(300, 'p');
  const std::string longName(70000, 'n');
  // Tags with more attributes than the one before: the array of each grows where it stands
  // (with values folded into the store in between), up to the largest a map keeps and past it.
  std::string rising = "<r>";
  for (int count : {1, 3, 9, 6, 17, 31, 32, 33, 2, 40, 41, 42, 43, 5, 30, 50}) {
    rising += "<s";
    for (int i = 0; i < count; ++i) {
      rising += " m" + std::to_string(i) + (i % 5 == 2 ? "='" + longText + "&amp;x'" : "='w'");
    }
    rising += count % 2 ? " m0='again'/>" : "/>";
  }
  rising += "</r>";
  const std::vector<std::string> inputs = {
      "<r a='plain' b=\"double\" c='' d='a value longer than fifteen bytes'/>",
      rising,
      // Whitespace around "=" and between attributes, or none between them.
      "<r a = 'x' b\t=\n'y' c='&amp;' d='z'e='w'\n\t f='v'   >t</r>",
      "<r a='1' b='2' c = '3' a='4' b = '5'/>",
      "<r a='&amp;' b='x&lt;' c='&gt;y' d='p&quot;q&apos;r' e='&amp;&amp;'/>",
      "<r a='a long value &amp; with a reference in it' b='&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;'/>",
      // Pieces around references longer and shorter than sixteen bytes, the other quote in a
      // value, and a long folded value before short ones (what it left must not show in them).
      "<r a='seventeen bytes..&amp;and seventeen more&lt;' b=\"it's &amp; that\" c='&gt;'/>",
      "<r a='" + longText + "&amp;" + longText + "' b='&amp;x' c='y&lt;' d='&quot;\"'/>",
      "<r a='&amp;" + longText + "&amp;' b='" + longText + "'><s c='&amp;'/></r>",
      // A character reference is dropped and splits the text; it takes the node path.
      "<r a='a&#65;b' b='&#x41;' c='&amp;&#65;x' d='x&#65;'/>",
      entity + "<r a='&e;' b='x&e;y' c='plain' d='&amp;&e;'/>",
      entity + "<r a='one' b='&e;' c='two'/>",
      // Names that begin like a predefined one, or are one without its ";".
      "<!DOCTYPE r [<!ENTITY ampx 'y'><!ENTITY l 'z'>]><r a='&ampx;' b='&l;' c='&lt;&gt;'/>",
      "<r a='&aposx;'/>",
      "<r a='&quo;'/>",
      "<r a='x&lt'/>",
      // The later attribute of a name takes the earlier one's place, whatever the values.
      "<r a='1' b='2' a='3'/>",
      // A repeated name right after the first few, which are compared one by one.
      "<r a='1' b='2' c='3' d='4' a='5' d='6' e='7' b='8'/>",
      // Long names among the first few: a short name repeated after them still finds its pair
      // (the text keeps the names far enough from the end to be compared as padded blocks).
      "<r a='1' b='2' c='3' a_name_of_twenty_bytes='4' another_long_name_here='5' b='6' a='7'>"
      "a text of more than sixteen bytes</r>",
      "<r a_name_of_twenty_bytes='1' another_long_name_here='2' yet_another_long_name='3' "
      "and_a_fourth_long_name='4' a='5' b='6' a='7'>a text of more than sixteen bytes</r>",
      entity + "<r a='&e;' b='2' a='plain'/>",
      entity + "<r a='plain' b='2' a='&e;'/>",
      "<r a='x' a=''/>",
      // Names longer than fifteen bytes, and names close to the end of the text.
      "<r a_name_of_twenty_bytes='1' b='2' a_name_of_twenty_bytes='3' a_name_of_twenty_bytez='4'/>",
      "<r><s q='1' p='2' q='3'/></r>",
      "<r><s a='1'>t<u b='&amp;'/></s><s c='3'/></r>",
      many + "/>",
      many + " n3='again' n69='last'/>",
      // A name longer than an entry holds among short ones: the tag's attributes become nodes
      // from it on, a repeated name among them included.
      "<r a='1' " + longName + "='2' b = '&amp;3' a='4' " + longName + "='5'/>",
      "<r " + longName + "='1'/>",
      // Errors inside and after values.
      "<r a='unterminated/>",
      "<r a='x' b='&amp'/>",
      "<r a='x' b='&;'/>",
      "<r a='x' b='&#;'/>",
      "<r a='x' b='&undeclared;'/>",
      "<r a='x' b=noquote/>",
      "<r a='x' b/>",
      "<r a='x'b='y'/>",
      "<r a='&amp;' ",
      "<r a='&amp;x",
      "<r a='x' b='&amp;&lt",
      "<r a='x' b='" + longText + "&amp;",
  };
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text);
    TXMLReader compact;
    TNodeReader nodes;
    EXPECT_EQ(ReadWith(compact, text), ReadWith(nodes, text));
  }
}

// The bit of the start tag's name filter that NAME (at most fifteen bytes) takes.
unsigned FilterBit(const std::string& name) {
  std::string padded = name;
  padded.resize(16);  // PaddedInline reads sixteen bytes
  const scan::TBlock16 key = detail::TDOMStringBlocks::PaddedInline({padded.data(), name.size()});
  return detail::TDOMString::Hash8(scan::Low64(key), scan::High64(key));
}

// Names that share a filter bit are told apart by comparing them: distinct ones are all kept,
// a repeated one takes the earlier one's place, in a first array and in one that has grown.
TEST(CompactAttributes, NamesSharingAFilterBit) {
  std::vector<std::vector<std::string>> byBit(256);
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) byBit[FilterBit({a, b})].push_back({a, b});
  }
  std::vector<std::string> same;
  for (const auto& names : byBit) {
    if (names.size() >= 3) {
      same = names;
      break;
    }
  }
  ASSERT_GE(same.size(), 3u);
  const std::string& x = same[0];
  const std::string& y = same[1];
  const std::string& z = same[2];
  std::string before;  // enough attributes before them for the array to have grown
  for (int i = 0; i < 9; ++i) before += " p" + std::to_string(i) + "='" + std::to_string(i) + "'";
  const std::vector<std::string> inputs = {
      "<r " + x + "='1' " + y + "='2'/>",
      "<r " + x + "='1' " + y + "='2' " + y + "='3'/>",
      "<r " + x + "='1' " + y + "='2' " + x + "='3' " + z + "='4' " + y + "='&amp;'/>",
      "<r" + before + " " + x + "='1' " + y + "='2' " + z + "='3' " + y + "='4'/>",
      "<r><s" + before + " " + x + "='1'/><s " + y + "='1' " + x + "='2' " + y + "=''/></r>",
      "<r " + x + "='1' " + y + "='2' " + x + " = '3' " + y + "='x&#65;'/>",
  };
  // Names within sixteen bytes of the end take another way: the comment keeps them away.
  const std::string tail = "\n<!-- sixteen bytes and more after the element -->";
  for (const std::string& element : inputs) {
    const std::string text = element + tail;
    SCOPED_TRACE(text);
    TXMLReader compact;
    TNodeReader nodes;
    const std::string read = ReadWith(compact, text);
    EXPECT_EQ(read, ReadWith(nodes, text));
    EXPECT_NE(read.find("r["), std::string::npos) << read;  // read without an error
  }
}

// The dump and the writer read compact attributes where they are, without making nodes, and
// copying an element copies them without making its own nodes either.
TEST(CompactAttributes, DumpWriterAndCopyLeaveThemCompact) {
  auto document = ReadDocument("<r a='1' b='x &amp; y' c=''><s/></r>");
  auto* element = static_cast<TDOMElement*>(document->GetFirstChild());
  using detail::NodeAccess;
  ASSERT_NE(NodeAccess::CompactAttributes(element->Attributes()), nullptr);
  EXPECT_EQ(Dump(document.get()),
            Crlf("| Document\n|   Element \"r\", a = \"1\" b = \"x & y\" c = \"\"\n"
                 "|     Element \"s\"\n"));
  EXPECT_EQ(Written(document.get()),
            "<?xml version=\"1.0\"?>\n<r a=\"1\" b=\"x &amp; y\" c=\"\">\n  <s/>\n</r>\n");
  std::unique_ptr<TDOMNode> copy(element->CloneNode(true));
  EXPECT_NE(NodeAccess::CompactAttributes(element->Attributes()), nullptr);
  // The same copy as that of an element whose attributes were read as nodes.
  TNodeReader reader;
  reader.ParseDocument("<r a='1' b='x &amp; y' c=''><s/></r>", "doc.xml");
  std::unique_ptr<TXMLDocument> nodes(reader.Document);
  std::unique_ptr<TDOMNode> nodeCopy(nodes->GetFirstChild()->CloneNode(true));
  EXPECT_EQ(AttributeStructure(copy.get()), AttributeStructure(nodeCopy.get()));
  EXPECT_EQ(Dump(copy.get()), Dump(element));
  // The copies of compact attributes are held by the copy's map, which destroys them: no other
  // map and no child list may take one.
  const std::string copied = AttributeStructure(copy.get());
  EXPECT_EQ(copied.find("[not in use]"), std::string::npos) << copied;
  TDOMNode* copiedAttribute = copy->GetAttributes()->Item(0);
  EXPECT_THROW(element->Attributes().SetNamedItem(copiedAttribute), EDOMInUseAttribute);
  EXPECT_THROW(element->AppendChild(copiedAttribute), EDOMHierarchyRequest);
  EXPECT_EQ(Written(document.get()),
            "<?xml version=\"1.0\"?>\n<r a=\"1\" b=\"x &amp; y\" c=\"\">\n  <s/>\n</r>\n");
}

// A node asked for leaves the held or compact form beside it until the next change of its
// holder (other threads may still be reading it): what is changed through the node itself
// must show in the dump, the written text and a copy all the same.
TEST(CompactAttributes, ChangesThroughNodesMadeOnRequestShow) {
  auto document = ReadDocument("<r a='1' b='two'><e>text</e><f>more</f></r>");
  TDOMNode* r = document->GetFirstChild();
  TDOMNode* e = r->GetFirstChild();
  TDOMNode* f = e->NextSibling();
  r->GetAttributes()->Item(0)->SetNodeValue("changed");
  r->GetAttributes()->Item(1)->GetFirstChild()->SetNodeValue("2");
  e->GetFirstChild()->SetNodeValue("new");
  static_cast<TDOMText*>(f->GetFirstChild())->AppendData(" and more");
  const std::string expected =
      "<?xml version=\"1.0\"?>\n<r a=\"changed\" b=\"2\">\n  <e>new</e>\n"
      "  <f>more and more</f>\n</r>\n";
  EXPECT_EQ(Written(document.get()), expected);
  EXPECT_EQ(Dump(document.get()), Crlf("| Document\n|   Element \"r\", a = \"changed\" b = \"2\"\n"
                                       "|     Element \"e\"\n|       Text \"new\"\n"
                                       "|     Element \"f\"\n|       Text \"more and more\"\n"));
  std::unique_ptr<TDOMNode> copy(r->CloneNode(true));
  EXPECT_EQ(Dump(copy.get()), Dump(r));
  // A text node taken out of its holder leaves it without children.
  TDOMNode* text = e->GetFirstChild();
  f->AppendChild(text);
  EXPECT_FALSE(e->HasChildNodes());
  EXPECT_EQ(e->GetFirstChild(), nullptr);
  EXPECT_EQ(Written(document.get()),
            "<?xml version=\"1.0\"?>\n<r a=\"changed\" b=\"2\">\n  <e/>\n"
            "  <f>more and morenew</f>\n</r>\n");
}

// An element read with compact attributes that is kept by a node outliving the document: its
// attribute nodes are made after the document is gone, as copies, and stay valid on their own.
TEST(CompactAttributes, NodesMadeAfterTheDocumentIsGone) {
  auto document = ReadDocument("<r><e a='a value longer than fifteen bytes' b='&lt;short'/></r>");
  std::unique_ptr<TDOMNode> holder(document->CreateElement("holder"));
  TDOMNode* e = document->GetFirstChild()->GetFirstChild();
  holder->AppendChild(e);  // moved out of the document's tree, alive
  document.reset();
  TDOMNamedNodeMap* attributes = e->GetAttributes();
  ASSERT_EQ(attributes->Length(), 2);
  auto* replacement = new TDOMAttr(nullptr);
  replacement->SetNodeName("a");
  std::unique_ptr<TDOMNode> taken(attributes->SetNamedItem(replacement));
  EXPECT_EQ(attributes->Item(1)->GetNodeValue(), "<short");
  holder.reset();  // the element, its map and the input it was read from go
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->NodeName(), "a");
  EXPECT_EQ(taken->OwnerDocument(), nullptr);
  EXPECT_EQ(Children(taken.get()),
            "has children: TDOMText(a value longer than fifteen bytes) value=a value longer than "
            "fifteen bytes nodeValue=");
}

// Values with and without references, quotes of both kinds, and many attributes on one element
// (the map's array moves from the store to the heap past 32): the dump and the writer show
// every value, in order, whatever way it is held.
TEST(PendingValue, DumpAndWriterShowEveryValue) {
  std::string text = "<r q='say \"hi\"' e='a&amp;b' d=\"it's\" empty=''";
  std::string dumpAttributes = " q = \"say \"hi\"\" e = \"a&b\" d = \"it's\" empty = \"\"";
  std::string written = "<r q=\"say &quot;hi&quot;\" e=\"a&amp;b\" d=\"it's\" empty=\"\"";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    text += " n" + n + "='v" + n + "'";
    dumpAttributes += " n" + n + " = \"v" + n + "\"";
    written += " n" + n + "=\"v" + n + "\"";
  }
  text += " n39='last wins'/>";
  dumpAttributes.replace(dumpAttributes.rfind("v39"), 3, "last wins");
  written.replace(written.rfind("v39"), 3, "last wins");
  auto document = ReadDocument(text);
  EXPECT_EQ(Dump(document.get()), Crlf("| Document\n|   Element \"r\"," + dumpAttributes + "\n"));
  TStringSink sink;
  WriteXML(document.get(), sink);
  EXPECT_EQ(sink.Text, "<?xml version=\"1.0\"?>\n" + written + "/>\n");
  auto* element = static_cast<TDOMElement*>(document->GetFirstChild());
  EXPECT_EQ(element->Attributes().Length(), 44);
}

}  // namespace
}  // namespace norvex::test
