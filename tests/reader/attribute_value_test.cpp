// Attributes read with a plain value hold it until their text child is asked for. Every
// operation must see the same tree as for an attribute built through the DOM with one text
// child: each case runs on a read attribute and on such a built twin and compares the results.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dom/dom.h"
#include "read_helpers.h"
#include "reader/reader.h"
#include "writer/writer.h"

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
  std::function<std::string(TDOMDocument*, TDOMAttr*)> run;
};

std::string TextClass(TDOMNode* node) { return node ? node->ClassName() : "null"; }

const std::vector<TwinCase>& TwinCases() {
  static const std::vector<TwinCase> cases = {
      {"inspect", [](TDOMDocument*, TDOMAttr* a) { return Children(a); }},
      {"first child first",
       [](TDOMDocument*, TDOMAttr* a) {
         TDOMNode* first = a->FirstChild();
         return TextClass(first) + " " + std::string(first->NodeValue()) + " " + Children(a);
       }},
      {"last child first", [](TDOMDocument*, TDOMAttr* a) { return TextClass(a->LastChild()); }},
      {"value only", [](TDOMDocument*, TDOMAttr* a) { return a->GetNodeValue(); }},
      {"set value",
       [](TDOMDocument*, TDOMAttr* a) {
         a->SetNodeValue("new & \"value\"");
         return Children(a) + (a->Specified ? " specified" : "");
       }},
      {"set empty value",
       [](TDOMDocument*, TDOMAttr* a) {
         a->SetNodeValue("");
         return Children(a);
       }},
      {"append text",
       [](TDOMDocument* d, TDOMAttr* a) {
         a->AppendChild(d->CreateTextNode("-more"));
         return Children(a);
       }},
      {"insert before first",
       [](TDOMDocument* d, TDOMAttr* a) {
         a->InsertBefore(d->CreateTextNode("pre-"), a->GetFirstChild());
         return Children(a);
       }},
      {"remove the text",
       [](TDOMDocument*, TDOMAttr* a) {
         a->RemoveChild(a->GetFirstChild());
         return Children(a);
       }},
      {"replace the text",
       [](TDOMDocument* d, TDOMAttr* a) {
         a->ReplaceChild(d->CreateTextNode("other"), a->GetFirstChild());
         return Children(a);
       }},
      {"remove a stranger",
       [](TDOMDocument* d, TDOMAttr* a) {
         std::unique_ptr<TDOMNode> stranger(d->CreateTextNode("x"));
         try {
           a->RemoveChild(stranger.get());
         } catch (const EDOMHierarchyRequest& e) {
           return std::string(e.Message()) + " " + Children(a);
         }
         return std::string("no exception");
       }},
      {"deep clone",
       [](TDOMDocument*, TDOMAttr* a) {
         std::unique_ptr<TDOMNode> copy(a->CloneNode(true));
         a->SetNodeValue("changed");  // the copy keeps its own value
         return Children(copy.get()) + " | " + Children(a);
       }},
      {"shallow clone",
       [](TDOMDocument*, TDOMAttr* a) {
         std::unique_ptr<TDOMNode> copy(a->CloneNode(false));
         return Children(copy.get());
       }},
      {"clone into another document",
       [](TDOMDocument*, TDOMAttr* a) {
         TXMLDocument other;
         std::unique_ptr<TDOMNode> copy(a->CloneNode(true, &other));
         return std::string(copy->GetFirstChild()->OwnerDocument() == &other ? "other " : "") +
                Children(copy.get());
       }},
      {"child list",
       [](TDOMDocument*, TDOMAttr* a) {
         TDOMNodeList* list = a->GetChildNodes();
         std::string out = list->Node == a ? "list of the attribute " : "wrong list ";
         list->Release();
         return out + Children(a);
       }},
      {"text moved out",
       [](TDOMDocument* d, TDOMAttr* a) {
         TDOMElement* holder = d->CreateElement("holder");
         d->AppendChild(holder);
         holder->AppendChild(a->GetFirstChild());
         return Children(a) + " holder:" + std::string(holder->GetFirstChild()->NodeValue());
       }},
  };
  return cases;
}

class PendingValue : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PendingValue, MatchesAnAttributeWithATextChild) {
  const TwinCase& c = TwinCases()[GetParam()];
  SCOPED_TRACE(c.name);
  // Read: the value is held by the attribute itself.
  auto read = ReadDocument("<r a='plain value'/>");
  auto* element = static_cast<TDOMElement*>(read->GetFirstChild());
  auto* readAttribute = static_cast<TDOMAttr*>(element->Attributes()[0]);
  // Built: the same attribute through the DOM operations.
  TXMLDocument built;
  TDOMAttr* twin = built.CreateAttribute("a");
  std::unique_ptr<TDOMNode> owner(twin);
  twin->AppendChild(built.CreateTextNode("plain value"));

  const std::string fromRead = c.run(read.get(), readAttribute);
  const std::string fromBuilt = c.run(&built, twin);
  EXPECT_EQ(fromRead, fromBuilt);
  EXPECT_EQ(readAttribute->NodeValue(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingValue, ::testing::Range<std::size_t>(0, TwinCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           std::string name = TwinCases()[param.param].name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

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
