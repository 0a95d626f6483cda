// SPDX-License-Identifier: MIT
// Elements, attributes, content and references: the tree that is built, the folding of the
// predefined entities into text, and the errors of tags, values and references.
#include <memory>
#include <string>
#include <vector>

#include <norvex/reader/xml_reader.h>
#include "tests/reader/read_helpers.h"

namespace norvex::test {
namespace {

class ContentCase : public testing::TestWithParam<Case> {};

TEST_P(ContentCase, ReadsAsExpected) {
  EXPECT_EQ(Outcome(Kind::Document, GetParam().input, "doc.xml"), Expected(GetParam()));
}

// A reader of a derived class creates a node for every reference and leaves the folding to
// ResolveEntities once each value or element is complete; the plain reader folds as it
// reads. Both must build the same tree and raise the same errors.
class TDerivedReader : public TXMLReader {};

// The outcome of reading TEXT with READER: the tree's dump, or the error's message.
std::string OutcomeOf(TXMLReader& reader, const std::string& text) {
  std::string outcome;
  try {
    reader.ParseDocument(text.c_str(), "doc.xml");
    outcome = Dump(reader.Document);
  } catch (const EXMLReadError& e) {
    outcome = e.Message();
  }
  delete reader.Document;
  reader.Document = nullptr;
  return outcome;
}

TEST_P(ContentCase, DerivedReaderReadsTheSame) {
  TDerivedReader reader;
  EXPECT_EQ(OutcomeOf(reader, GetParam().input), Expected(GetParam()));
}

// The predefined references and names one byte away from them, first in the content, after
// text and after another reference, with many bytes after them and with the end of the input
// a few bytes on: the reader that folds as it reads gives the tree, or the error, of the one
// that makes a node of each reference.
TEST(Folding, ReferencesAndNearMissesAsWithoutFolding) {
  const char* const references[] = {
      "&lt;",    "&gt;", "&amp;", "&apos;", "&quot;", "&lt",    "&l;",     "&ltt;", "&gt ",
      "&g;",     "&am;", "&amp",  "&ampx;", "&apo;",  "&apos",  "&aposs;", "&quo;", "&quot",
      "&quott;", "&LT;", "&lT;",  "&#60;",  "&#x3c;", "&x;",    "&;",      "&",     "&a",
      "&qu",     "&ap",  "&lq;",  "&gl;",   "&amq;",  "&aqos;", "&qout;"};
  const std::string tail(24, 'z');
  for (const char* reference : references) {
    for (const std::string& before : {std::string(), std::string("text "), std::string("&gt;")}) {
      for (const std::string& after : {tail + "</a>", std::string("</a>"), std::string("x</a>")}) {
        const std::string text = "<a>" + before + reference + after;
        TXMLReader folding;
        TDerivedReader plain;
        EXPECT_EQ(OutcomeOf(folding, text), OutcomeOf(plain, text)) << text;
      }
    }
  }
}

// Texts folded from many references, longer than the room the store has at hand, in the
// first element and in one after many others; each is one text of the expected bytes.
TEST(Folding, LongFoldedTexts) {
  std::string run;
  std::string folded;
  for (int i = 0; i < 3000; ++i) {
    run.append(i % 7 ? "word &amp; w " : "&lt;x&gt;");
    folded.append(i % 7 ? "word & w " : "<x>");
  }
  std::string text = "<r><a>" + run + "</a>";
  for (int i = 0; i < 500; ++i) text.append("<b>x&quot;y</b>");
  text.append("<c/>" + run + "<d/>" + run + "</r>");
  auto document = ReadDocument(text);
  const TDOMNode* r = document->GetFirstChild();
  const TDOMNode* a = r->GetFirstChild();
  ASSERT_EQ(a->GetFirstChild()->NextSibling(), nullptr);
  EXPECT_EQ(a->GetFirstChild()->NodeValue(), folded);
  const TDOMNode* node = a->NextSibling();
  for (int i = 0; i < 500; ++i, node = node->NextSibling()) {
    ASSERT_EQ(node->NodeName(), "b");
    EXPECT_EQ(node->GetFirstChild()->NodeValue(), "x\"y");
  }
  ASSERT_EQ(node->NodeName(), "c");
  node = node->NextSibling();
  EXPECT_EQ(node->NodeValue(), folded);
  node = node->NextSibling();
  ASSERT_EQ(node->NodeName(), "d");
  EXPECT_EQ(node->NextSibling()->NodeValue(), folded);
  EXPECT_EQ(node->NextSibling()->NextSibling(), nullptr);
}

// Folded texts of every length around the room the store has at hand when each begins: the
// room shrinks with each element until a new part of the store begins, so some text ends just
// inside it, some exactly at its end and some just past it, at the first reference or a later
// one. Odd elements have a child before the text, so that it is a text node, not held.
TEST(Folding, TextsEndingAtEveryPlaceInTheRoom) {
  std::string text = "<r>";
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string before(static_cast<std::size_t>(i % 23), 'a');
    const std::string middle(static_cast<std::size_t>(230 + i * 7 % 401), 'b');
    const std::string after(static_cast<std::size_t>(i % 5 * 3), 'c');
    text += i % 2 ? "<e><f/>" : "<e>";
    text += before + "&lt;" + middle + "&amp;" + after + "</e>";
    expected.push_back(before + "<" + middle + "&" + after);
  }
  text += "</r>";
  auto document = ReadDocument(text);
  const TDOMNode* e = document->GetFirstChild()->GetFirstChild();
  for (int i = 0; i < 3000; ++i, e = e->NextSibling()) {
    ASSERT_NE(e, nullptr);
    const TDOMNode* value = e->GetFirstChild();
    if (i % 2) value = value->NextSibling();
    ASSERT_NE(value, nullptr) << "element " << i;
    EXPECT_EQ(value->NodeValue(), expected[static_cast<std::size_t>(i)]) << "element " << i;
    EXPECT_EQ(value->NextSibling(), nullptr) << "element " << i;
  }
  EXPECT_EQ(e, nullptr);
}

// Folded texts whose pieces (before the first reference, between references, after the last)
// take every length around the blocks of sixteen and thirty-two bytes they are moved in, each
// in a document of its own (ending a few bytes after the text) and all in one document with
// more after them. The pieces are different bytes, so that a piece moved to the wrong place or
// with the wrong length shows.
TEST(Folding, PiecesOfEveryLengthAroundTheBlocks) {
  const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string all = "<r>";
  std::vector<std::string> expected;
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string first = bytes.substr(0, n);
    const std::string second = bytes.substr(n % 7, n);
    const std::string third = bytes.substr(n % 5 + 10, n);
    const std::string text = first + "&lt;" + second + "&amp;" + third;
    expected.push_back(first + "<" + second + "&" + third);
    auto alone = ReadDocument("<e>" + text + "</e>");
    EXPECT_EQ(alone->GetFirstChild()->GetFirstChild()->NodeValue(), expected.back()) << n;
    all += "<e>" + text + "</e>";
  }
  all += "<pad>" + bytes + bytes + "</pad></r>";
  auto document = ReadDocument(all);
  const TDOMNode* e = document->GetFirstChild()->GetFirstChild();
  for (std::size_t n = 0; n <= 40; ++n, e = e->NextSibling()) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetFirstChild()->NodeValue(), expected[n]) << n;
    EXPECT_EQ(e->GetFirstChild()->NextSibling(), nullptr) << n;
  }
}

// After an error the partial document still holds every text read so far, folded
// references included, also in elements that were never closed.
TEST(Folding, PartialDocumentHoldsTheFoldedTexts) {
  TXMLReader reader;
  EXPECT_THROW(reader.ParseDocument("<a>x &amp; y<b>&lt;&gt; z &quot;", "doc.xml"), EXMLReadError);
  std::unique_ptr<TXMLDocument> document(reader.Document);
  EXPECT_EQ(Dump(document.get()), Crlf("| Document\n"
                                       "|   Element \"a\"\n"
                                       "|     Text \"x & y\"\n"
                                       "|     Element \"b\"\n"
                                       "|       Text \"<> z \"\"\n"));
}

// An error inside the default value of an attribute-list declaration, after a reference was
// folded into it: the declaration's scratch attribute goes with the error, and the folded text
// with it (reading freed memory here shows under the sanitizers).
TEST(Folding, ErrorAfterAFoldInADeclaredDefaultValue) {
  EXPECT_EQ(Outcome(Kind::Document, "<!DOCTYPE d [<!ATTLIST d a CDATA 'x &amp; y", "doc.xml"),
            "In doc.xml (line 1 pos 44): Expected \"'\", found \"\"");
  EXPECT_EQ(
      Outcome(Kind::Document, "<!DOCTYPE d [<!ATTLIST d a CDATA '&lt;&#;&'>]><d/>", "doc.xml"),
      "In doc.xml (line 1 pos 43): Expected letter, \"_\" or \":\" for name, found \"'\"");
}

INSTANTIATE_TEST_SUITE_P(
    CharacterData, ContentCase,
    testing::Values(
        // The whitespace that begins the content is skipped; other whitespace stays with text.
        Case{"<a>  word  </a>", "| Document\n|   Element \"a\"\n|     Text \"word  \""},
        Case{"<a><b/>  word</a>",
             "| Document\n|   Element \"a\"\n|     Element \"b\"\n|     Text \"  word\""},
        // Whitespace-only runs leave no node.
        Case{"<a>\n  <b/>\n</a>", "| Document\n|   Element \"a\"\n|     Element \"b\""},
        Case{"<a>]]> > </a>", "| Document\n|   Element \"a\"\n|     Text \"]]> > \""},
        Case{"<r><a x=\"1\">t<b/></a><c>u</c></r>",
             "| Document\n"
             "|   Element \"r\"\n"
             "|     Element \"a\", x = \"1\"\n"
             "|       Text \"t\"\n"
             "|       Element \"b\"\n"
             "|     Element \"c\"\n"
             "|       Text \"u\""},
        Case{"<a><![CDATA[c]]><![CDATA[]]><![CDATA[ <b>&amp; ]]></a>",
             "| Document\n|   Element \"a\"\n|     CDATA section \"c\"\n|     CDATA section\n"
             "|     CDATA section \" <b>&amp; \""},
        Case{"<a-long-element-name><b.c></b.c\n></a-long-element-name>",
             "| Document\n|   Element \"a-long-element-name\"\n|     Element \"b.c\""},
        Case{"<a><!--c--><?p x?>t</a>",
             "| Document\n|   Element \"a\"\n|     Comment \"c\"\n|     Text \"t\""}));

INSTANTIATE_TEST_SUITE_P(
    Folding, ContentCase,
    testing::Values(
        Case{"<a>x &amp; y</a>", "| Document\n|   Element \"a\"\n|     Text \"x & y\""},
        Case{"<a>&lt;b&gt;</a>", "| Document\n|   Element \"a\"\n|     Text \"<b>\""},
        // The whitespace-only run between the references is dropped before they are folded.
        Case{"<a>&lt; &gt;</a>", "| Document\n|   Element \"a\"\n|     Text \"<>\""},
        Case{"<a>&amp;</a>", "| Document\n|   Element \"a\"\n|     Text \"&\""},
        Case{"<a>&quot;&apos;</a>", "| Document\n|   Element \"a\"\n|     Text \"\"'\""},
        Case{"<a>x&amp;&amp;y</a>", "| Document\n|   Element \"a\"\n|     Text \"x&&y\""},
        // CDATA sections are not text for the folding.
        Case{"<a><![CDATA[c]]>&amp;</a>",
             "| Document\n|   Element \"a\"\n|     CDATA section \"c\"\n|     Text \"&\""},
        Case{"<a><![CDATA[x]]>&lt;<![CDATA[y]]></a>",
             "| Document\n|   Element \"a\"\n|     CDATA section \"x\"\n|     Text \"<\"\n"
             "|     CDATA section \"y\""},
        // The character goes in front of the following text.
        Case{"<a><b/>&lt;x</a>",
             "| Document\n|   Element \"a\"\n|     Element \"b\"\n|     Text \"<x\""},
        Case{"<a>x&e;&lt;y</a>",
             "| Document\n|   Element \"a\"\n|     Text \"x\"\n|     Entity reference \"e\"\n"
             "|     Text \"<y\""},
        Case{"<a>x<!--c-->&lt;</a>",
             "| Document\n|   Element \"a\"\n|     Text \"x\"\n|     Comment \"c\"\n|     Text "
             "\"<\""},
        Case{"<a><b>&lt;</b>&gt;</a>",
             "| Document\n|   Element \"a\"\n|     Element \"b\"\n|       Text \"<\"\n|     Text "
             "\">\""},
        // Other names stay as references; names are case-sensitive.
        Case{"<a>&foo;</a>", "| Document\n|   Element \"a\"\n|     Entity reference \"foo\""},
        Case{"<a>&AMP;</a>", "| Document\n|   Element \"a\"\n|     Entity reference \"AMP\""},
        // Names that only begin like a predefined one are other entities, or errors.
        Case{"<a>&ampx;&lt2;&quo;&aposx;&g;</a>",
             "| Document\n|   Element \"a\"\n|     Entity reference \"ampx\"\n"
             "|     Entity reference \"lt2\"\n|     Entity reference \"quo\"\n"
             "|     Entity reference \"aposx\"\n|     Entity reference \"g\""},
        Case{"<a>&amp</a>", "In doc.xml (line 1 pos 8): Expected \";\", found \"<\""},
        Case{"<a>&gt", "In doc.xml (line 1 pos 7): Expected \";\", found \"\""},
        // Character references leave nothing, and text around them is not joined.
        Case{"<a>x&#65;y</a>", "| Document\n|   Element \"a\"\n|     Text \"x\"\n|     Text \"y\""},
        Case{"<a>&#65;</a>", "| Document\n|   Element \"a\""},
        Case{"<a>&#;&#x;&#x1F;&#123;</a>", "| Document\n|   Element \"a\""},
        // Whitespace alone before a reference makes no text, after an element as between
        // references.
        Case{"<a><b/> &amp;x &lt; </a>",
             "| Document\n|   Element \"a\"\n|     Element \"b\"\n|     Text \"&x <\""},
        // A reference with no text after it takes the text that follows markup making no node.
        Case{"<a>x&amp;<?p?>y</a>", "| Document\n|   Element \"a\"\n|     Text \"x&y\""},
        Case{"<a>x&amp; &#65; y&gt;</a>", "| Document\n|   Element \"a\"\n|     Text \"x& y>\""},
        Case{"<a><b/>&lt;<?p?>&gt;y<c/></a>",
             "| Document\n|   Element \"a\"\n|     Element \"b\"\n|     Text \"<>y\"\n"
             "|     Element \"c\""},
        // A reference after such markup joins the text before it.
        Case{"<a>x&amp;y&#65;&lt;z</a>", "| Document\n|   Element \"a\"\n|     Text \"x&y<z\""},
        Case{"<a>x<?p?>&amp;y</a>", "| Document\n|   Element \"a\"\n|     Text \"x&y\""},
        Case{"<a><b/>x<?p?>&quot;</a>",
             "| Document\n|   Element \"a\"\n|     Element \"b\"\n|     Text \"x\"\""},
        // Texts after an element, between elements, and next to a reference of another kind.
        Case{"<a><b/>x&amp;y<c/>&lt;<d/>&gt;&e;&apos;z</a>",
             "| Document\n|   Element \"a\"\n|     Element \"b\"\n|     Text \"x&y\"\n"
             "|     Element \"c\"\n|     Text \"<\"\n|     Element \"d\"\n|     Text \">\"\n"
             "|     Entity reference \"e\"\n|     Text \"'z\""},
        Case{"<a>x&amp;<!--c-->y</a>",
             "| Document\n|   Element \"a\"\n|     Text \"x&\"\n|     Comment \"c\"\n"
             "|     Text \"y\""},
        // Errors after a folded run.
        Case{"<a>x&amp;y&lt</a>", "In doc.xml (line 1 pos 14): Expected \";\", found \"<\""},
        Case{"<a>x&amp;y", "In doc.xml (line 1 pos 11): Expected \"</\", found \"\""}));

INSTANTIATE_TEST_SUITE_P(
    Attributes, ContentCase,
    testing::Values(
        Case{"<a v='&lt;&e;'/>", "| Document\n|   Element \"a\", v = \"<&e;\""},
        Case{"<a v=\"x&amp;y&e;z\"/>", "| Document\n|   Element \"a\", v = \"x&y&e;z\""},
        Case{"<a v=\"&lt;\"/>", "| Document\n|   Element \"a\", v = \"<\""},
        Case{"<a v=' x ' w=''/>", "| Document\n|   Element \"a\", v = \" x \" w = \"\""},
        // A later attribute of the same name replaces the earlier one in its place.
        Case{"<a v='1' w='2' v='3'/>", "| Document\n|   Element \"a\", v = \"3\" w = \"2\""},
        Case{"<a ID='1' id='2'/>", "| Document\n|   Element \"a\", ID = \"1\" id = \"2\""},
        Case{"<a b='1'c='2' />", "| Document\n|   Element \"a\", b = \"1\" c = \"2\""},
        Case{"<a b = \"1\" ></a\n>", "| Document\n|   Element \"a\", b = \"1\""},
        Case{"<a v='<\"'>x</a>", "| Document\n|   Element \"a\", v = \"<\"\"\n|     Text \"x\""}));

INSTANTIATE_TEST_SUITE_P(
    Errors, ContentCase,
    testing::Values(
        Case{"<a / >",
             "In doc.xml (line 1 pos 4): Expected letter, \"_\" or \":\" for name, found \"/\""},
        Case{"<a></ a>",
             "In doc.xml (line 1 pos 6): Expected letter, \"_\" or \":\" for name, found \" \""},
        Case{"<a =''/>",
             "In doc.xml (line 1 pos 4): Expected letter, \"_\" or \":\" for name, found \"=\""},
        Case{"<a b=c/>", "In doc.xml (line 1 pos 6): Expected quotation marks"},
        Case{"<a b/>", "In doc.xml (line 1 pos 5): Expected \"=\""},
        Case{"<a></b>", "In doc.xml (line 1 pos 7): Unmatching element end tag"},
        Case{"<a></A>", "In doc.xml (line 1 pos 7): Unmatching element end tag"},
        Case{"<a></ab>", "In doc.xml (line 1 pos 8): Unmatching element end tag"},
        Case{"<a></a x", "In doc.xml (line 1 pos 8): Expected \">\", found \"x\""},
        // End tags that begin like the element's name, short and long, and at the end of the
        // text.
        Case{"<a:b></a:bc>", "In doc.xml (line 1 pos 12): Unmatching element end tag"},
        Case{"<abc></ab>", "In doc.xml (line 1 pos 10): Unmatching element end tag"},
        Case{"<a-long-element-name></a-long-element-name.>",
             "In doc.xml (line 1 pos 44): Unmatching element end tag"},
        Case{"<a-long-element-name></a-long-element-nam>",
             "In doc.xml (line 1 pos 42): Unmatching element end tag"},
        Case{"<abc></abc", "In doc.xml (line 1 pos 11): Expected \">\", found \"\""},
        Case{"<abc></ab", "In doc.xml (line 1 pos 10): Unmatching element end tag"},
        Case{"<a>", "In doc.xml (line 1 pos 4): Expected \"</\", found \"\""},
        Case{"<a><b></a>", "In doc.xml (line 1 pos 10): Unmatching element end tag"},
        Case{"<a>< b</a>", "In doc.xml (line 1 pos 4): Expected \"</\", found \"< \""},
        Case{"<a><!DOCTYPE a></a>", "In doc.xml (line 1 pos 4): Expected \"</\", found \"<!\""},
        Case{"<a>& </a>",
             "In doc.xml (line 1 pos 5): Expected letter, \"_\" or \":\" for name, found \" \""},
        Case{"<a>&#X41;</a>", "In doc.xml (line 1 pos 6): Expected \";\", found \"X\""},
        Case{"<a>&#12a;</a>", "In doc.xml (line 1 pos 8): Expected \";\", found \"a\""},
        Case{"<a>&lt</a>", "In doc.xml (line 1 pos 7): Expected \";\", found \"<\""},
        Case{"<a v='&lt'/>", "In doc.xml (line 1 pos 10): Expected \";\", found \"'\""},
        Case{"<a b='x", "In doc.xml (line 1 pos 8): Expected \"'\", found \"\""},
        Case{"<a><![CDATA[x", "In doc.xml (line 1 pos 14): Expected \"]]>\", found \"\""},
        Case{"<a><![CDATA[x]]", "In doc.xml (line 1 pos 16): Expected \"]]>\", found \"\""},
        Case{"<a><?xml-stylesheet?></a>",
             "In doc.xml (line 1 pos 6): \"<?xml\" processing instruction not allowed here"}));

// Bytes are kept as they are: no line-end or attribute-value normalisation.
TEST(Content, KeepsBytesUnchanged) {
  auto document = ReadDocument("<a v=\"1\t2\r\n3\">x\r\ny\xFF</a>");
  const TDOMNode* a = document->GetFirstChild();
  EXPECT_EQ(a->GetAttributes()->Item(0)->GetNodeValue(), "1\t2\r\n3");
  EXPECT_EQ(a->GetFirstChild()->NodeValue(), "x\r\ny\xFF");
}

// An attribute value is held as text and entity-reference children.
TEST(Content, AttributeValueChildren) {
  auto document = ReadDocument("<a v='x&amp;y&e;z' w='&lt;&f;' n=''/>");
  const TDOMNamedNodeMap* map = document->GetFirstChild()->GetAttributes();
  ASSERT_EQ(map->Length(), 3);
  std::vector<std::string> children[3];
  for (std::int32_t i = 0; i < 3; ++i) {
    const TDOMNode* attribute = map->Item(i);
    EXPECT_FALSE(static_cast<const TDOMAttr*>(attribute)->Specified);
    for (const TDOMNode* c = attribute->GetFirstChild(); c; c = c->NextSibling()) {
      children[i].push_back(
          std::to_string(c->NodeType()) + ":" +
          std::string(c->NodeType() == TEXT_NODE ? c->NodeValue() : c->NodeName()));
    }
  }
  EXPECT_EQ(children[0], (std::vector<std::string>{"3:x&y", "5:e", "3:z"}));
  EXPECT_EQ(children[1], (std::vector<std::string>{"3:<", "5:f"}));
  EXPECT_TRUE(children[2].empty());
}

// A reader whose ResolveEntities is replaced: it records every call and folds nothing, so
// the calls come where the reader makes them and the references stay as they were read.
class TRecordingReader : public TXMLReader {
 public:
  void ResolveEntities(TDOMNode* node) override { calls.emplace_back(node->NodeName()); }
  std::vector<std::string> calls;
};

TEST(ResolveEntities, IsCalledForEachValueAndElementWhenComplete) {
  TRecordingReader reader;
  const char text[] = "<a v='&lt;'><b w='1' x=''/>&amp;</a>";
  reader.ParseDocument(text, "doc.xml");
  std::unique_ptr<TXMLDocument> owner(reader.Document);
  EXPECT_EQ(reader.calls, (std::vector<std::string>{"v", "w", "x", "b", "a"}));
  EXPECT_EQ(
      Dump(owner.get()),
      Crlf("| Document\n|   Element \"a\", v = \"&lt;\"\n|     Element \"b\", w = \"1\" x = \"\"\n"
           "|     Entity reference \"amp\""));
}

TEST(ResolveEntities, FoldsTheChildrenOfAnyNode) {
  TXMLReader reader;
  const char text[] = "<a/>";
  reader.ParseDocument(text, "doc.xml");
  std::unique_ptr<TXMLDocument> document(reader.Document);
  TDOMNode* a = document->GetFirstChild();
  a->AppendChild(document->CreateEntityReference("gt"));
  a->AppendChild(document->CreateTextNode("x"));
  a->AppendChild(document->CreateEntityReference("amp"));
  a->AppendChild(document->CreateEntityReference("lt"));
  a->AppendChild(document->CreateEntityReference("quot"));
  a->AppendChild(document->CreateTextNode("y"));
  a->AppendChild(document->CreateEntityReference("apos"));
  reader.ResolveEntities(a);
  EXPECT_EQ(Dump(a), Crlf("| Element \"a\"\n|   Text \">x&<\"y'\""));
}

}  // namespace
}  // namespace norvex::test
