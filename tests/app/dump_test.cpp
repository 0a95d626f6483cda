// SPDX-License-Identifier: MIT
// The structure dump: the memo example byte for byte, the shape of every kind of line, and the
// exact pre-order at depth 10,000 and over a million siblings.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/platform/text_sink.h>
#include "tests/capital_classes.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

using test::AddCapitalElement;
using test::Capitals;
using test::TCapital;
using test::TCapitalDocument;

// A document whose DocType can be set, as the reader's document class does.
class TTestDocument : public TXMLDocument {
 public:
  // The dump's document type line comes from the child node, not from this field: a row in
  // LinesOfEachKind appends a document type without setting the field and still gets its line.
  void SetDocType(TDOMDocumentType* docType) { SetDocTypeField(docType); }
};

// PREFIX followed by the decimal digits of I. (Built by appending: g++ 12 at -O3 reports a
// false -Wrestrict on "literal" + std::string.)
std::string Numbered(std::string_view prefix, std::size_t i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

// Keeps the whole dump in memory, which suits the small trees compared byte for byte; the two
// large tests stream into TLineChecker instead. The default prefix is the one nearly all expected
// lines begin with.
std::string Dump(const TDOMNode* node, std::string_view prefix = "| ") {
  TStringSink sink;
  DumpNode(node, prefix, sink);
  return sink.Text;
}

// The attribute comes back attached to nothing, so the caller has to put it in an element's map or
// append it as a child.
TDOMAttr* Attribute(TDOMDocument& doc, std::string_view name, std::string_view value) {
  TDOMAttr* a = doc.CreateAttribute(name);
  a->SetNodeValue(value);
  return a;
}

TEST(Dump, MemoExample) {
  // <?xml version="1.0"?>
  // <!DOCTYPE memo>
  // <memo lang="en"><!-- title --><to>Hi</to><body>data</body></memo>
  TTestDocument doc;
  // The version has no place in the expected dump: the first line is plain "Document" with or
  // without it.
  doc.XMLVersion = "1.0";
  auto* dt = new TDOMDocumentType(&doc);
  dt->SetNodeName("memo");
  doc.SetDocType(dt);
  doc.AppendChild(dt);
  TDOMElement* memo = doc.CreateElement("memo");
  doc.AppendChild(memo);
  // Attributes are printed on their element's own line, so this adds no line and no level.
  memo->Attributes().SetNamedItem(Attribute(doc, "lang", "en"));
  memo->AppendChild(doc.CreateComment(" title "));
  // AppendChild returns the node just appended, so the chained call puts the text inside "to", one
  // level below it, rather than beside it in memo.
  memo->AppendChild(doc.CreateElement("to"))->AppendChild(doc.CreateTextNode("Hi"));
  memo->AppendChild(doc.CreateElement("body"))->AppendChild(doc.CreateTextNode("data"));

  const std::string before = Dump(&doc);
  EXPECT_EQ(before,
            "| Document\r\n"
            "|   Document type \"memo\"\r\n"
            "|   Element \"memo\", lang = \"en\"\r\n"
            "|     Comment \" title \"\r\n"
            "|     Element \"to\"\r\n"
            "|       Text \"Hi\"\r\n"
            "|     Element \"body\"\r\n"
            "|       Text \"data\"\r\n");
  EXPECT_EQ(Dump(&doc), before);  // the dump changes nothing
}

TEST(Dump, LinesOfEachKind) {
  struct Row {
    const char* name;
    std::function<TDOMNode*(TXMLDocument&)> make;  // a child of the document
    // A std::string because one row contains a NUL byte and needs an explicit length. Its 18 bytes
    // are 10 up to and including the opening quote, 5 of value, the closing quote, CR and LF.
    std::string expected;                          // the lines after "| Document"
  };
  const Row rows[] = {
      {"element without attributes: no comma", [](TXMLDocument& d) { return d.CreateElement("e"); },
       "|   Element \"e\"\r\n"},
      {"element with attributes in map order",
       [](TXMLDocument& d) {
         TDOMElement* e = d.CreateElement("e");
         // b is set before a and is expected first, so the dump must not sort by name. A comma
         // follows only the element name; the attributes are parted by a single space.
         e->Attributes().SetNamedItem(Attribute(d, "b", "2"));
         e->Attributes().SetNamedItem(Attribute(d, "a", "1"));
         return e;
       },
       "|   Element \"e\", b = \"2\" a = \"1\"\r\n"},
      {"attribute with an empty value",
       [](TXMLDocument& d) {
         TDOMElement* e = d.CreateElement("e");
         // No value is ever set, yet the dump still writes the equals sign and a pair of quotes.
         // An empty text node differs: its line drops the value altogether.
         e->Attributes().SetNamedItem(d.CreateAttribute("empty"));
         return e;
       },
       "|   Element \"e\", empty = \"\"\r\n"},
      {"attribute whose value holds an entity reference",
       [](TXMLDocument& d) {
         TDOMElement* e = d.CreateElement("e");
         TDOMAttr* a = d.CreateAttribute("a");
         // The value is pieced together from the children: "x&y", then the reference written as
         // "&ent;", then "z". The ampersand in the text stays unescaped, so it looks the same as
         // one that starts a reference.
         a->AppendChild(d.CreateTextNode("x&y"));
         a->AppendChild(d.CreateEntityReference("ent"));
         a->AppendChild(d.CreateTextNode("z"));
         e->Attributes().SetNamedItem(a);
         return e;
       },
       "|   Element \"e\", a = \"x&y&ent;z\"\r\n"},
      {"element with an empty name", [](TXMLDocument& d) { return d.CreateElement(""); },
       "|   Element \"\"\r\n"},
      {"text with a line feed continues unprefixed",
       [](TXMLDocument& d) { return d.CreateTextNode("first\nsecond"); },
       "|   Text \"first\nsecond\"\r\n"},
      {"empty text: no value", [](TXMLDocument& d) { return d.CreateTextNode(""); },
       "|   Text\r\n"},
      {"quotes, tabs and any bytes unchanged",
       [](TXMLDocument& d) { return d.CreateTextNode(std::string("\"\t\0\xff\r", 5)); },
       std::string("|   Text \"\"\t\0\xff\r\"\r\n", 18)},
      {"CDATA section", [](TXMLDocument& d) { return d.CreateCDATASection("<raw>"); },
       "|   CDATA section \"<raw>\"\r\n"},
      {"comment", [](TXMLDocument& d) { return d.CreateComment(" c "); },
       "|   Comment \" c \"\r\n"},
      {"entity reference: name, no value",
       [](TXMLDocument& d) { return d.CreateEntityReference("amp"); },
       "|   Entity reference \"amp\"\r\n"},
      {"entity", [](TXMLDocument& d) { return d.CreateEntity("ent"); }, "|   Entity \"ent\"\r\n"},
      {"processing instruction",
       [](TXMLDocument& d) { return d.CreateProcessingInstruction("xml-stylesheet", "href='a'"); },
       "|   Processing instruction \"xml-stylesheet\" \"href='a'\"\r\n"},
      {"document type",
       [](TXMLDocument& d) {
         auto* dt = new TDOMDocumentType(&d);
         dt->SetNodeName("html");
         return dt;
       },
       "|   Document type \"html\"\r\n"},
      {"a name that begins with # is not shown",
       [](TXMLDocument& d) { return d.CreateElement("#hidden"); }, "|   Element\r\n"},
      {"an attribute standing as a child shows its value too",
       [](TXMLDocument& d) { return Attribute(d, "a", "v"); },
       "|   Attribute \"a\" \"v\"\r\n|     Text \"v\"\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new document for each row keeps one row's nodes out of the next row's dump. It has to
    // exist before make runs, since the nodes are created through it.
    TXMLDocument doc;
    doc.AppendChild(row.make(doc));
    EXPECT_EQ(Dump(&doc), "| Document\r\n" + row.expected);
  }
  // With no children, the document's own line is the whole dump.
  TXMLDocument alone;
  EXPECT_EQ(Dump(&alone), "| Document\r\n");
}

// Nodes given "text <" must print "TEXT <", so the dump has to ask each node for its value through
// the derived class rather than read the stored text.
TEST(Dump, ValuesOfDerivedClassesAsTheirGetNodeValueGivesThem) {
  TCapitalDocument document;
  TDOMElement* e = AddCapitalElement(document);
  e->AppendChild(new TCapital<TDOMText>(&document, "text <"));
  e->AppendChild(new TCapital<TDOMCDATASection>(&document, "cdata <"));
  e->AppendChild(new TCapital<TDOMComment>(&document, "comment <"));
  const std::string expected =
      "| Document\r\n"
      "|   Element \"e\", p = \"plain\" c = \"QUIET\" n = \"LOUD & CLEAR\"\r\n"
      "|     Text \"TEXT <\"\r\n"
      "|     CDATA section \"CDATA <\"\r\n"
      "|     Comment \"COMMENT <\"\r\n";
  EXPECT_EQ(Dump(&document), expected);
  // A copy of the element, in another document, dumps the same.
  TCapitalDocument other;
  // If cloning produced plain nodes holding the original lower-case text, the comparison below
  // would fail.
  other.AppendChild(e->CloneNode(true, &other));
  EXPECT_EQ(Dump(&other), expected);
}

TEST(Dump, TypeNames) {
  // Follows the DOM's node type numbers, from Element as 1 to Notation as 12, so the order
  // matters: code 4 is looked up at index 3, "CDATA section".
  const char* names[] = {"Element",
                         "Attribute",
                         "Text",
                         "CDATA section",
                         "Entity reference",
                         "Entity",
                         "Processing instruction",
                         "Comment",
                         "Document",
                         "Document type",
                         "Document fragment",
                         "Notation"};
  for (int code = 1; code <= 12; ++code) EXPECT_EQ(NodeTypeName(code), names[code - 1]) << code;
  // The codes just outside either end of the range give an empty name.
  EXPECT_EQ(NodeTypeName(0), "");
  EXPECT_EQ(NodeTypeName(13), "");
}

// Starting below the top, the dump covers the node, its subtree and its following siblings,
// with the prefix given, and nothing of the levels above.
TEST(Dump, StartsAnywhereWithAnyPrefix) {
  TXMLDocument doc;
  TDOMElement* top = doc.CreateElement("top");
  doc.AppendChild(top);
  TDOMNode* a = top->AppendChild(doc.CreateElement("a"));
  a->AppendChild(doc.CreateElement("a1"))->AppendChild(doc.CreateTextNode("deep"));
  top->AppendChild(doc.CreateElement("b"));
  doc.AppendChild(doc.CreateComment("after top"));
  // Depth counts from the starting node, so a has no indent although it lies two levels down. Its
  // sibling b follows, but "after top" is a sibling of a's parent and must not appear.
  EXPECT_EQ(Dump(a, "> "),
            "> Element \"a\"\r\n"
            ">   Element \"a1\"\r\n"
            ">     Text \"deep\"\r\n"
            "> Element \"b\"\r\n");
  EXPECT_EQ(Dump(top->LastChild(), ""), "Element \"b\"\r\n");
  // Built by count because a literal "\0" converted to a string would stop at the NUL and come out
  // empty.
  const std::string nul(1, '\0');
  EXPECT_EQ(Dump(top, nul), nul + "Element \"top\"\r\n" + nul + "  Element \"a\"\r\n" + nul +
                                "    Element \"a1\"\r\n" + nul + "      Text \"deep\"\r\n" + nul +
                                "  Element \"b\"\r\n" + nul + "Comment \"after top\"\r\n");
}

// Checks the dump line by line as it arrives, without keeping it: EXPECTED gives the text of
// line I (without CR LF). Counts lines and mismatches.
class TLineChecker final : public TTextSink {
 public:
  explicit TLineChecker(std::function<std::string(std::size_t)> expected)
      : expected_(std::move(expected)) {}
  // Text may arrive cut at any point, even between CR and LF, so the unfinished end stays in
  // partial_ until a later call completes it. A value that itself contained CR LF would be counted
  // as two lines; the large tests have none.
  void Write(std::string_view text) override {
    partial_.append(text);
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      // This view points into partial_, which must therefore stay unchanged until the loop has
      // ended.
      const std::string_view line(partial_.data() + start, end - start);
      // The search starts at offset 2 to pass over "| ", so the indent figures hold for a two-byte
      // prefix. A line at depth 2 gives 2 + 4 = 6.
      const std::size_t indent = line.find_first_not_of(' ', 2);
      // The strict comparison keeps the first of several equally deep lines.
      if (indent != std::string_view::npos && indent > deepest_) {
        deepest_ = indent;
        deepestLine_ = lines_;
      }
      if (line != expected_(lines_)) {
        if (mismatches_ == 0) firstMismatch_ = lines_;
        ++mismatches_;
      }
      ++lines_;
    }
    // Removes all finished lines in one go, so the remaining text is moved once per call and not
    // once per line.
    partial_.erase(0, start);
  }
  std::size_t Lines() const { return lines_; }
  std::size_t Mismatches() const { return mismatches_; }
  std::size_t FirstMismatch() const { return firstMismatch_; }
  // Empty after a dump only if the output ended with a complete CR LF.
  const std::string& Rest() const { return partial_; }
  // Where the text of the most indented line begins (after "| " and the spaces), and its index.
  std::size_t Deepest() const { return deepest_; }
  std::size_t DeepestLine() const { return deepestLine_; }

 private:
  std::function<std::string(std::size_t)> expected_;
  std::string partial_;
  std::size_t lines_ = 0;
  std::size_t mismatches_ = 0;
  std::size_t firstMismatch_ = 0;
  std::size_t deepest_ = 0;
  std::size_t deepestLine_ = 0;
};

// Indentation makes the output grow with the square of the depth: at 10,000 levels the elements
// alone need about 100 million spaces, hence the streaming check.
TEST(Dump, TenThousandLevelsDeep) {
  const std::size_t kDepth = TestScaled<std::size_t>(10000);
  TXMLDocument doc;
  TDOMNode* bottom = &doc;
  for (std::size_t i = 0; i < kDepth; ++i) {
    TDOMElement* e = doc.CreateElement(Numbered("e", i));
    if (i == kDepth / 2) e->Attributes().SetNamedItem(Attribute(doc, "half", "way"));
    // Moving bottom to the new child makes each element the parent of the next.
    bottom = bottom->AppendChild(e);
  }
  bottom->AppendChild(doc.CreateTextNode("bottom"));
  // Appended to the document, not to bottom, so the dump must climb back through all the levels to
  // reach it.
  doc.AppendChild(doc.CreateComment("tail"));
  // Line 0 is the document; line k (1 .. kDepth) is element k - 1 at depth k; then the text at
  // depth kDepth + 1, and after the climb back the tail comment at depth 1.
  auto expected = [&](std::size_t line) {
    const auto indent = [](std::size_t depth) { return "| " + std::string(2 * depth, ' '); };
    if (line == 0) return std::string("| Document");
    if (line <= kDepth) {
      std::string text = indent(line) + "Element \"e" + std::to_string(line - 1) + "\"";
      if (line - 1 == kDepth / 2) text += ", half = \"way\"";
      return text;
    }
    if (line == kDepth + 1) return indent(kDepth + 1) + "Text \"bottom\"";
    if (line == kDepth + 2) return indent(1) + "Comment \"tail\"";
    // Matches no real line, so any surplus output counts as a mismatch as well as raising the line
    // total.
    return std::string("(no such line)");
  };
  TLineChecker checker(expected);
  DumpNode(&doc, "| ", checker);
  // The document, kDepth elements, the text and the tail comment.
  EXPECT_EQ(checker.Lines(), kDepth + 3);
  EXPECT_EQ(checker.Mismatches(), 0u) << "first at line " << checker.FirstMismatch();
  EXPECT_EQ(checker.Rest(), "");
  // The deepest line is the text below the last element: "| " and 2 * 10,001 spaces.
  EXPECT_EQ(checker.Deepest(), 2u + 2 * (kDepth + 1));
  EXPECT_EQ(checker.DeepestLine(), kDepth + 1);
}

// The siblings all share one parent, so a dump that used more stack for each following sibling
// would need it in proportion to their number.
TEST(Dump, AMillionSiblings) {
  const std::size_t kCount = TestScaled<std::size_t>(1000000);
  TXMLDocument doc;
  TDOMElement* parent = doc.CreateElement("parent");
  doc.AppendChild(parent);
  for (std::size_t i = 0; i < kCount; ++i) {
    // Odd numbers become text and even ones elements, so neighbouring lines differ in kind and a
    // skipped or swapped node shows up as a mismatch.
    if (i % 2) {
      parent->AppendChild(doc.CreateTextNode(std::to_string(i)));
    } else {
      parent->AppendChild(doc.CreateElement(Numbered("c", i)));
    }
  }
  TLineChecker checker([&](std::size_t line) {
    if (line == 0) return std::string("| Document");
    if (line == 1) return std::string("|   Element \"parent\"");
    const std::size_t i = line - 2;
    if (i >= kCount) return std::string("(no such line)");
    return i % 2 ? "|     Text \"" + std::to_string(i) + "\""
                 : "|     Element \"c" + std::to_string(i) + "\"";
  });
  DumpNode(&doc, "| ", checker);
  // One line per sibling, plus the document and the parent.
  EXPECT_EQ(checker.Lines(), kCount + 2);
  EXPECT_EQ(checker.Mismatches(), 0u) << "first at line " << checker.FirstMismatch();
  EXPECT_EQ(checker.Rest(), "");
}

}  // namespace
}  // namespace norvex
