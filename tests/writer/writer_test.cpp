// SPDX-License-Identifier: MIT
// The writer over trees built with the document's creation operations: the layout of element
// and text content, escaping, the declaration, the "html" document type line, the kinds that
// are not written, very deep and very wide trees, and the file entry point's errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <norvex/dom/dom.h>
#include <norvex/platform/console.h>
#include <norvex/platform/exception.h>
#include <norvex/writer/writer.h>
#include "tests/capital_classes.h"
#include "tests/test_scale.h"
#include "writer/writer_core.h"

namespace norvex {
namespace {

using test::AddCapitalElement;
using test::Capitals;
using test::TCapital;
using test::TCapitalDocument;

using namespace std::string_literals;

// A document that can be given a document type, as the reader's document class does.
class TTestDocument : public TXMLDocument {
 public:
  // The type becomes a child of the document and is also set in its document type field, two
  // separate links. It is returned so that a test can give it an Entities map or move it elsewhere
  // in the tree.
  TDOMDocumentType* AddDocType(std::string_view name) {
    auto* docType = new TDOMDocumentType(this);
    docType->SetNodeName(name);
    AppendChild(docType);
    SetDocTypeField(docType);
    return docType;
  }
};

// Tree building in one line per node.
class TBuilder {
 public:
  explicit TBuilder(TXMLDocument& document) : doc_(document) {}

  // Returns the new element, so that calls nest: Text(Element(Element(&d, "r"), "p"), "hello")
  // builds two levels and a text.
  TDOMElement* Element(TDOMNode* parent, std::string_view name) {
    return Append(parent, doc_.CreateElement(name));
  }
  // Attributes go into the map in the order of the list, which the expected texts rely on. A value
  // is set as plain data through SetNodeValue, so it may hold quotes or ampersands for the writer
  // to escape.
  TDOMElement* Element(TDOMNode* parent, std::string_view name,
                       std::vector<std::pair<std::string, std::string>> attributes) {
    TDOMElement* element = Element(parent, name);
    for (const auto& [attrName, value] : attributes) {
      TDOMAttr* attr = doc_.CreateAttribute(attrName);
      attr->SetNodeValue(value);
      element->GetAttributes()->SetNamedItem(attr);
    }
    return element;
  }
  void Text(TDOMNode* parent, std::string_view data) { Append(parent, doc_.CreateTextNode(data)); }
  void CData(TDOMNode* parent, std::string_view data) {
    Append(parent, doc_.CreateCDATASection(data));
  }
  void Comment(TDOMNode* parent, std::string_view data) {
    Append(parent, doc_.CreateComment(data));
  }
  void Ref(TDOMNode* parent, std::string_view name) {
    Append(parent, doc_.CreateEntityReference(name));
  }

 private:
  // Keeps the static type of NODE, so that Element can hand back a TDOMElement* without a cast.
  template <class T>
  T* Append(TDOMNode* parent, T* node) {
    parent->AppendChild(node);
    return node;
  }
  TXMLDocument& doc_;
};

// Writes with the overload that takes no sink for the stub lines; those go to the console, where
// CaptureConsole can collect them.
std::string Written(TXMLDocument& document) {
  TStringSink sink;
  WriteXML(&document, sink);
  return sink.Text;
}

// Runs BODY with standard output sent to a temporary file and returns what the console wrote.
std::string CaptureConsole(const std::function<void()>& body) {
  // Both buffers are emptied before the descriptor changes, otherwise output from earlier tests
  // would land in the temporary file and be taken for BODY's.
  std::fflush(stdout);
  Console().Flush();
  char path[] = "/tmp/norvex-writer-console-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  // A second descriptor for the real standard output; without it there would be nothing to put
  // back after dup2.
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  struct Restore {
    int saved;
    ~Restore() {
      // The flush has to come before dup2: text still buffered here belongs in the temporary file
      // and would otherwise go to the real standard output. Being in a destructor, this also runs
      // when BODY throws.
      Console().Flush();
      ::dup2(saved, STDOUT_FILENO);
      ::close(saved);
    }
  };
  {
    // The inner scope ends before the file is read, so that what BODY printed has been flushed
    // into it by then.
    Restore restore{saved};
    body();
  }
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  // The descriptor shares its offset with the redirected standard output, which the writes left at
  // the end of the file; hence the seek to 0 before this loop. The loop ends at end of file (0) or
  // on an error (-1).
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  ::unlink(path);
  return text;
}

// Compares what is written with an expected text that is produced line by line, so that very
// large outputs are checked without being held in memory.
class TExpectingSink final : public TTextSink {
 public:
  // NEXTLINE fills its argument with the next expected line (line feed included) and returns
  // false when no line is left.
  explicit TExpectingSink(std::function<bool(std::string&)> nextLine)
      : nextLine_(std::move(nextLine)) {}

  // Pieces may be cut anywhere, independent of line ends: expected_ keeps the part of the current
  // line not yet matched. With the line "<e/>\n" and the pieces "<e" and "/>\n", the first call
  // leaves "/>\n" in expected_ and the second empties it.
  void Write(std::string_view text) override {
    // Counted before the comparison, so that Writes() includes calls made after a mismatch, whose
    // text is no longer looked at.
    ++writes_;
    while (!text.empty() && mismatchAt_ < 0) {
      // The next line is fetched when the last one is used up, so at most one generated piece is
      // held at a time.
      if (expected_.empty() && !nextLine_(expected_)) {
        mismatchAt_ = offset_;  // more output than expected
        return;
      }
      const std::size_t n = std::min(text.size(), expected_.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (text[i] != expected_[i]) {
          mismatchAt_ = offset_ + static_cast<long long>(i);
          return;
        }
      }
      // Matched bytes leave both sides together, which keeps offset_ equal to the position of the
      // next byte in the whole output.
      offset_ += static_cast<long long>(n);
      text.remove_prefix(n);
      expected_.erase(0, n);
    }
  }

  // -1 when everything written matched and nothing expected is missing.
  long long MismatchAt() {
    // To be called once the writing is over: it asks for one more line to learn whether any was
    // left out. A rest in expected_, or a further line, means that the output ended early, and
    // offset_ is then the place where the missing text should begin.
    if (mismatchAt_ < 0 && (!expected_.empty() || nextLine_(expected_))) mismatchAt_ = offset_;
    return mismatchAt_;
  }
  long long Writes() const { return writes_; }

 private:
  std::function<bool(std::string&)> nextLine_;
  std::string expected_;
  long long offset_ = 0;
  // Holds the offset of the first difference once there is one; a negative value also keeps the
  // loop in Write going.
  long long mismatchAt_ = -1;
  long long writes_ = 0;
};

// Shows the change of layout inside one element. The first child of r is an element, so r's
// content starts on indented lines; the text then starts at the left margin, and from there on c,
// the comment and the end tag of r stay on its line.
TEST(WriterLayout, FiveLineExample) {
  TXMLDocument doc;
  doc.XMLVersion = "1.0";
  TBuilder b(doc);
  b.Comment(&doc, " c ");
  TDOMElement* r = b.Element(&doc, "r", {{"a", "x\"y"}});
  b.Element(r, "b");
  b.Text(r, "t<1");
  b.Text(b.Element(r, "c"), "z");
  b.Comment(r, "k");
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\"?>\n"
            "<!-- c -->\n"
            "<r a=\"x&quot;y\">\n"
            "  <b/>\n"
            "t&lt;1<c>z</c><!--k--></r>\n");
}

TEST(WriterLayout, Declaration) {
  struct Case {
    std::string version, encoding, expected;
  };
  // An empty version is written as 1.0 and an empty encoding leaves its attribute out. Other
  // values go out as they are, neither checked nor escaped: l"1 gives encoding="l"1".
  const Case cases[] = {
      {"", "", "<?xml version=\"1.0\"?>\n"},
      {"1.0", "", "<?xml version=\"1.0\"?>\n"},
      {"1.1-x", "", "<?xml version=\"1.1-x\"?>\n"},
      {"", "UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
      {"2", "l\"1", "<?xml version=\"2\" encoding=\"l\"1\"?>\n"},
  };
  for (const Case& c : cases) {
    TXMLDocument doc;
    doc.XMLVersion = c.version;
    doc.Encoding = c.encoding;
    EXPECT_EQ(Written(doc), c.expected) << c.version << " / " << c.encoding;
  }
}

// Each case builds the children of the document; the expected text follows the declaration.
struct LayoutCase {
  // Used as the test's name, so it must be unique in the table and made of characters that
  // GoogleTest accepts in a name.
  const char* name;
  std::function<void(TXMLDocument&, TBuilder&)> build;
  std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in messages
// instead of the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class WriterLayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(WriterLayoutTable, Writes) {
  TXMLDocument doc;
  TBuilder b(doc);
  GetParam().build(doc, b);
  EXPECT_EQ(Written(doc), "<?xml version=\"1.0\"?>\n" + GetParam().expected);
}

// What decides the layout is whether a text or CDATA section has come yet among an element's
// children. Until then children get lines of their own, two spaces deeper for each level;
// afterwards everything down to the end tag stays on one line. An entity reference does not make
// that change: as first child of p it stands at the left margin without a line feed, and the
// indented end tag follows it directly.
const LayoutCase kLayoutCases[] = {
    {"EmptyTopElement", [](TXMLDocument& d, TBuilder& b) { b.Element(&d, "e"); }, "<e/>\n"},
    {"EmptyTextChild", [](TXMLDocument& d, TBuilder& b) { b.Text(b.Element(&d, "e"), ""); },
     "<e></e>\n"},
    {"TextAtSecondLevel",
     [](TXMLDocument& d, TBuilder& b) { b.Text(b.Element(b.Element(&d, "r"), "p"), "hello"); },
     "<r>\n  <p>hello</p>\n</r>\n"},
    {"NestedElementOnlyContent",
     [](TXMLDocument& d, TBuilder& b) {
       // Four levels give indentations of 0, 2, 4 and 6 spaces; e, added after the deep branch,
       // has to come back to 2.
       TDOMElement* a = b.Element(&d, "a");
       TDOMElement* c = b.Element(b.Element(a, "b"), "c");
       b.Element(c, "d");
       b.Element(a, "e");
     },
     "<a>\n  <b>\n    <c>\n      <d/>\n    </c>\n  </b>\n  <e/>\n</a>\n"},
    {"TextContentKeepsDescendantsOnTheLine",
     [](TXMLDocument& d, TBuilder& b) {
       // The elements below a hold no text of their own, but inherit the one-line layout from r.
       TDOMElement* r = b.Element(&d, "r");
       b.Text(r, "t");
       TDOMElement* a = b.Element(r, "a");
       b.Element(b.Element(a, "b"), "c");
       b.Element(a, "e");
     },
     "<r>t<a><b><c/></b><e/></a></r>\n"},
    {"FlagRestoredAfterTextElement",
     [](TXMLDocument& d, TBuilder& b) {
       // The one-line layout of r ends with r: its sibling s and the child u are indented again.
       TDOMElement* p = b.Element(&d, "p");
       b.Text(b.Element(p, "r"), "t");
       b.Element(b.Element(p, "s"), "u");
     },
     "<p>\n  <r>t</r>\n  <s>\n    <u/>\n  </s>\n</p>\n"},
    {"ElementsBeforeTextStayIndented",
     [](TXMLDocument& d, TBuilder& b) {
       // The same element name before and after the text: the first q gets an indented line, the
       // second follows the text directly.
       TDOMElement* p = b.Element(&d, "p");
       b.Comment(p, "c");
       b.Element(p, "q");
       b.Text(p, "t");
       b.Element(p, "q");
     },
     "<p>\n  <!--c-->\n  <q/>\nt<q/></p>\n"},
    {"EntityReferenceFirstChild",
     [](TXMLDocument& d, TBuilder& b) { b.Ref(b.Element(b.Element(&d, "r"), "p"), "e"); },
     "<r>\n  <p>\n&e;  </p>\n</r>\n"},
    {"EntityReferenceInText",
     [](TXMLDocument& d, TBuilder& b) {
       // The text before the reference has already put p on one line, so here neither a line feed
       // nor an indentation appears around it.
       TDOMElement* p = b.Element(&d, "p");
       b.Text(p, "a");
       b.Ref(p, "nbsp");
       b.Text(p, "b");
     },
     "<p>a&nbsp;b</p>\n"},
    {"CDATAFirstChildIsText",
     [](TXMLDocument& d, TBuilder& b) {
       // A CDATA section as first child counts as text, even though the element q comes after it.
       TDOMElement* p = b.Element(b.Element(&d, "r"), "p");
       b.CData(p, "<&>");
       b.Element(p, "q");
     },
     "<r>\n  <p><![CDATA[<&>]]><q/></p>\n</r>\n"},
    {"CommentsAndCDATAInTextContent",
     [](TXMLDocument& d, TBuilder& b) {
       // Within text content a comment gets no line of its own, and an empty CDATA section is
       // still written with its delimiters.
       TDOMElement* p = b.Element(&d, "p");
       b.Text(p, "x");
       b.Comment(p, " <c> ");
       b.CData(p, "");
       b.Text(p, "y");
     },
     "<p>x<!-- <c> --><![CDATA[]]>y</p>\n"},
    {"DocumentLevelCommentsAndCDATA",
     [](TXMLDocument& d, TBuilder& b) {
       // Directly below the document each of these kinds ends with a line feed, and the CDATA
       // section does not switch the comment after it to the one-line layout.
       b.Comment(&d, "");
       b.Element(&d, "e");
       b.CData(&d, "c");
       b.Comment(&d, "after");
     },
     "<!---->\n<e/>\n<![CDATA[c]]>\n<!--after-->\n"},
    {"AttributesInMapOrder",
     [](TXMLDocument& d, TBuilder& b) {
       // The names are deliberately not in alphabetical order, so that sorting would show; an
       // empty value is still written, as a="".
       b.Element(&d, "e", {{"z", "1"}, {"a", ""}, {"m", "two words"}});
     },
     "<e z=\"1\" a=\"\" m=\"two words\"/>\n"},
    {"EmptyNames",
     [](TXMLDocument& d, TBuilder& b) {
       // Empty names are passed through: the space before the attribute, the equals sign and the
       // end tag's delimiters remain.
       b.Text(b.Element(&d, "", {{"", "v"}}), "t");
     },
     "< =\"v\">t</>\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriterLayoutTable, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(WriterEscaping, TextAndAttributeValues) {
  struct Case {
    std::string value, asText, asAttribute;
  };
  // Text escapes the two angle brackets and the ampersand, attribute values the ampersand and the
  // double quote. The row with a zero byte needs the s suffix on its literals: a plain literal
  // would end the string at that byte.
  const Case cases[] = {
      {"<>&\"", "&lt;&gt;&amp;\"", "<>&amp;&quot;"},
      {"<<", "&lt;&lt;", "<<"},
      {"&a&", "&amp;a&amp;", "&amp;a&amp;"},
      {"\"q\"", "\"q\"", "&quot;q&quot;"},
      {"plain text", "plain text", "plain text"},
      {"'\t\r\n", "'\t\r\n", "'\t\r\n"},
      {"nul\0<\xff\x80"s, "nul\0&lt;\xff\x80"s, "nul\0<\xff\x80"s},
  };
  for (const Case& c : cases) {
    TXMLDocument doc;
    TBuilder b(doc);
    b.Text(b.Element(&doc, "t", {{"a", c.value}}), c.value);
    EXPECT_EQ(Written(doc),
              "<?xml version=\"1.0\"?>\n<t a=\"" + c.asAttribute + "\">" + c.asText + "</t>\n")
        << c.value;
  }
}

// Names, comments, CDATA sections and references go out byte for byte. The comment comes first and
// is indented; the CDATA section then starts the one-line layout for the reference and the end
// tag.
TEST(WriterEscaping, CommentCDATAAndNamesAreNotEscaped) {
  TXMLDocument doc;
  TBuilder b(doc);
  TDOMElement* e = b.Element(&doc, "a&<b", {{"n<&\"", "v"}});
  b.Comment(e, "&<>\"");
  b.CData(e, "&<>\"");
  b.Ref(e, "r<&");
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\"?>\n<a&<b n<&\"=\"v\">\n  <!--&<>\"-->\n"
            "<![CDATA[&<>\"]]>&r<&;</a&<b>\n");
}

TEST(WriterEscaping, AttributeValueWithEntityReferenceChildren) {
  TXMLDocument doc;
  TBuilder b(doc);
  TDOMElement* e = b.Element(&doc, "e");
  TDOMAttr* attr = doc.CreateAttribute("a");
  e->GetAttributes()->SetNamedItem(attr);
  b.Text(attr, "x\"");
  b.Ref(attr, "ent");
  b.Text(attr, "&z");
  b.Ref(attr, "q\"");
  // Checks the joined value by itself first: texts as they are, references as an ampersand, the
  // name and a semicolon. The writer then escapes that string as a whole, so &ent; becomes
  // &amp;ent; and the quote in the last name becomes &quot;.
  ASSERT_EQ(attr->GetNodeValue(), "x\"&ent;&z&q\";");
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\"?>\n<e a=\"x&quot;&amp;ent;&amp;z&amp;q&quot;;\"/>\n");
}

TEST(WriterValues, AttributesOfDerivedClassesAsTheirGetNodeValueGivesThem) {
  TCapitalDocument document;
  AddCapitalElement(document);
  // The ampersand of the third value is escaped although it comes from a derived class: escaping
  // works on what GetNodeValue returned.
  const std::string expected =
      "<?xml version=\"1.0\"?>\n<e p=\"plain\" c=\"QUIET\" n=\"LOUD &amp; CLEAR\"/>\n";
  EXPECT_EQ(Written(document), expected);
  // A copy of the element, in another document, is written the same.
  TCapitalDocument other;
  other.AppendChild(document.GetFirstChild()->CloneNode(true, &other));
  EXPECT_EQ(Written(other), expected);
}

// The order matters for the text: the value is put in capitals first and escaped afterwards. The
// other way round, "text <" would come out as TEXT &LT; instead of TEXT &lt;.
TEST(WriterValues, CharacterDataOfDerivedClassesAsTheirGetNodeValueGivesThem) {
  TXMLDocument document;
  TDOMElement* e = TBuilder(document).Element(&document, "e");
  e->AppendChild(new TCapital<TDOMText>(&document, "text <"));
  e->AppendChild(new TCapital<TDOMCDATASection>(&document, "cdata <"));
  e->AppendChild(new TCapital<TDOMComment>(&document, "comment <"));
  EXPECT_EQ(Written(document),
            "<?xml version=\"1.0\"?>\n<e>TEXT &lt;<![CDATA[CDATA <]]><!--COMMENT <--></e>\n");
}

TEST(WriterEscaping, ConvertTextAndWriteEscaped) {
  const writer::TConvTextClass& converter = writer::TextConverter();
  EXPECT_EQ(converter.ConvertText("a<b&c", writer::TextEscapeChars, writer::EscapeTextChar),
            "a&lt;b&amp;c");
  EXPECT_EQ(converter.ConvertText("", writer::TextEscapeChars, writer::EscapeTextChar), "");
  EXPECT_EQ(converter.ConvertText("\"&\"", writer::AttrEscapeChars, writer::EscapeAttrChar),
            "&quot;&amp;&quot;");

  TStringSink sink;
  {
    // WriteEscaped takes no sink; it writes to the one bound last. Finish comes before sink.Text
    // is looked at.
    writer::TOutputBinding binding(sink);
    writer::WriteEscaped("&x\"\"y&", writer::AttrEscapeChars, writer::EscapeAttrChar);
    binding.Finish();
  }
  EXPECT_EQ(sink.Text, "&amp;x&quot;&quot;y&amp;");
}

// The escapes one byte at a time, as a reference for the word-at-a-time search.
std::string ReferenceEscape(std::string_view text, bool attribute) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (!attribute && c == '<') {
      out += "&lt;";
    } else if (!attribute && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(WriterEscaping, AgreesWithAByteByByteScan) {
  // Bytes next to the escaped ones in value, zero, one, the high bit: the cases where a
  // word-at-a-time search could flag the wrong byte.
  const std::string alphabet = "a&<>\"\x00\x01\x7f\x80\xff\x25\x27\x3b\x3d\x21\x3c"s;
  // A fixed seed gives the same texts on each run, so the round number in a failure is enough to
  // find the text again.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The lowest bits of such a generator repeat after very few steps (the last one just
    // alternates), and the remainders taken below would show that; dropping eight bits avoids it.
    return seed >> 8;
  };
  for (int round = 0; round < 20'000; ++round) {
    // Lengths from 0 to 69, so that texts end at different places within a word, and some are
    // shorter than one.
    std::string text(next() % 70, 'x');
    // Mostly ordinary bytes, so that whole words without a match are common too.
    for (char& c : text) c = next() % 4 == 0 ? alphabet[next() % alphabet.size()] : 'x';
    // The text escapes are checked through the returned string, the attribute escapes below
    // through a bound sink, so both ways out are covered.
    ASSERT_EQ(
        writer::TextConverter().ConvertText(text, writer::TextEscapeChars, writer::EscapeTextChar),
        ReferenceEscape(text, false))
        << round;
    TStringSink sink;
    {
      writer::TOutputBinding binding(sink);
      writer::WriteEscaped(text, writer::AttrEscapeChars, writer::EscapeAttrChar);
      binding.Finish();
    }
    ASSERT_EQ(sink.Text, ReferenceEscape(text, true)) << round;
  }
  // A set too large for the word search still finds every member.
  constexpr writer::TCharSet kWide("abcdefgh");
  // The match is the last member of the set at the last position, after twelve other bytes. When
  // nothing matches, Find returns the length of the text, here 13.
  EXPECT_EQ(kWide.Find("xxxxxxxxxxxxh", 0), 12u);
  EXPECT_EQ(kWide.Find("xxxxxxxxxxxxz", 0), 13u);
}

// A buffering sink with a block of a given size (0: none), which collects what it hands on.
class TBlockSink final : public TBufferedSink {
 public:
  explicit TBlockSink(std::size_t capacity) : TBufferedSink(capacity) {}
  std::string joined;

 private:
  void Drain(std::string_view bytes) override { joined.append(bytes); }
};

// The escapes go into the sink's block while they are searched: texts that end the block in
// every way (a block of sixteen or an escape at its end, a flush in the middle of a text), a
// block too small for that (and none at all), texts longer than those escaped in one pass,
// and texts of escapes only.
TEST(WriterEscaping, IntoBlocksOfEverySize) {
  std::uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // Made once, before the loops over block sizes, so that each size meets the same 64 texts (16
  // lengths with 4 densities).
  std::vector<std::string> texts;
  for (std::size_t length : {0, 1, 5, 15, 16, 17, 31, 32, 33, 47, 64, 100, 300, 4096, 4097, 9000}) {
    for (int density : {0, 2, 9, 1}) {  // no escapes, one byte in two, one in nine, all
      std::string text(length, 'x');
      for (char& c : text) {
        // The test for a density above 1 keeps 0 out of the remainder. The literal has a fifth
        // character, its closing zero, which the remainder by 4 leaves out.
        if (density == 1 || (density > 1 && next() % density == 0)) c = "&<>\""[next() % 4];
      }
      texts.push_back(text);
    }
  }
  for (std::size_t capacity : {0, 1, 23, 24, 119, 120, 121, 250, 4096}) {
    SCOPED_TRACE(capacity);
    for (const std::string& text : texts) {
      // The text begins at several places in the block.
      for (std::size_t before : {0, 1, 7, 16, 100}) {
        const std::string lead(before, '.');
        // A fresh sink for each combination: bytes left over from the text before would shift the
        // place where LEAD ends in the block.
        TBlockSink sink(capacity);
        sink.Append(lead);
        // This overload appends to the sink directly, while WriteEscaped below reaches the same
        // sink through a binding. The second therefore starts wherever the first left the block,
        // which gives further starting places.
        writer::TextConverter().ConvertText(text, writer::TextEscapeChars, writer::EscapeTextChar,
                                            sink);
        {
          writer::TOutputBinding binding(sink);
          writer::WriteEscaped(text, writer::AttrEscapeChars, writer::EscapeAttrChar);
          binding.Finish();
        }
        // A mark behind the escapes: it lands in the wrong place if the sink's position does not
        // agree with the bytes written into its block.
        sink.Append("|");
        // The last bytes may still be in the block; they reach joined when it is flushed.
        sink.Flush();
        ASSERT_EQ(sink.joined,
                  lead + ReferenceEscape(text, false) + ReferenceEscape(text, true) + "|")
            << text.size() << " " << before;
      }
    }
  }
}

TEST(WriterState, IndentSteps) {
  TStringSink sink;
  writer::TOutputBinding binding(sink);
  // A reference into the state of the outer binding, kept over the nested one below to check that
  // the very same object is current again.
  std::string& indent = writer::WriterState().Indent;
  EXPECT_EQ(indent, "");  // each binding starts with a state of its own
  EXPECT_FALSE(writer::WriterState().InTextContent);
  writer::DecIndent();
  EXPECT_EQ(indent, "");
  indent = " ";
  // Fewer than two spaces are left alone: a step back takes two or nothing. From one space, two
  // steps in give five, and one step back gives three.
  writer::DecIndent();
  EXPECT_EQ(indent, " ");
  writer::IncIndent();
  writer::IncIndent();
  EXPECT_EQ(indent, "     ");
  writer::DecIndent();
  EXPECT_EQ(indent, "   ");
  {
    // A binding made inside another has its own state; the outer one is back after it.
    TStringSink inner;
    writer::TOutputBinding nested(inner);
    EXPECT_EQ(writer::WriterState().Indent, "");
    writer::IncIndent();
    writer::WriterState().InTextContent = true;
    // Goes to the inner sink, which is why the outer one holds just "y" at the end.
    writer::Emit("x");
    nested.Finish();
  }
  EXPECT_EQ(&writer::WriterState().Indent, &indent);
  EXPECT_EQ(indent, "   ");
  EXPECT_FALSE(writer::WriterState().InTextContent);
  writer::Emit("y");
  binding.Finish();
  EXPECT_EQ(sink.Text, "y");
}

TEST(WriterDocumentType, HtmlLine) {
  struct Case {
    const char* name;
    std::function<void(TTestDocument&)> build;
    std::string expected;  // after the declaration, before <e/>
  };
  // The line needs the exact name html and identifiers that were set. Empty identifiers count as
  // set and are written as empty quotes; a type without an Entities map, or with an empty one, is
  // left out.
  const Case cases[] = {
      {"html with identifiers",
       [](TTestDocument& d) {
         d.AddDocType("html");
         SetHTMLExternalID(&d, "html", "-//P//EN", "s.dtd");
       },
       "<!DOCTYPE html PUBLIC \"-//P//EN\" \"s.dtd\" >\n"},
      {"html with empty identifiers",
       [](TTestDocument& d) {
         d.AddDocType("html");
         SetHTMLExternalID(&d, "html", "", "");
       },
       "<!DOCTYPE html PUBLIC \"\" \"\" >\n"},
      {"identifiers not escaped",
       [](TTestDocument& d) {
         d.AddDocType("html");
         SetHTMLExternalID(&d, "html", "a&<", "\"q");
       },
       "<!DOCTYPE html PUBLIC \"a&<\" \"\"q\" >\n"},
      {"html without Entities", [](TTestDocument& d) { d.AddDocType("html"); }, ""},
      {"html with an empty Entities map",
       [](TTestDocument& d) { d.AddDocType("html")->SetEntities(new TDOMNamedNodeMap(&d)); }, ""},
      {"another name", [](TTestDocument& d) { d.AddDocType("doc"); }, ""},
      {"case matters",
       [](TTestDocument& d) {
         // The identifiers are set here too, so the capital letter alone accounts for the missing
         // line.
         d.AddDocType("Html");
         SetHTMLExternalID(&d, "Html", "p", "s");
       },
       ""},
  };
  for (const Case& c : cases) {
    TTestDocument doc;
    c.build(doc);
    TBuilder(doc).Element(&doc, "e");
    EXPECT_EQ(Written(doc), "<?xml version=\"1.0\"?>\n" + c.expected + "<e/>\n") << c.name;
  }
}

TEST(WriterDocumentType, LineHasNoIndentationInsideAnElement) {
  // Document types belong to the document; one put below an element still gets a line of its
  // own at the left margin.
  TTestDocument doc;
  TDOMDocumentType* docType = doc.AddDocType("html");
  SetHTMLExternalID(&doc, "html", "p", "s");
  TDOMElement* r = TBuilder(doc).Element(&doc, "r");
  // An element as first child gives r indented content; a line at the left margin then stands out
  // against it.
  TBuilder(doc).Element(r, "a");
  // Moves the node from the document to r: the expected text has the line once, inside r.
  r->AppendChild(docType);
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\"?>\n<r>\n  <a/>\n<!DOCTYPE html PUBLIC \"p\" \"s\" >\n</r>\n");
}

// A node of a kind the model has no class for.
class TBareNode final : public TDOMNode {
 public:
  TBareNode(TDOMDocument* owner, std::int32_t type) : TDOMNode(owner) { SetNodeType(type); }
};

TEST(WriterStubs, EachPrintsItsNameAndWritesNothing) {
  TXMLDocument doc;
  // These nodes are not appended to the tree, so the test owns them. They are declared after the
  // document and thus destroyed before it, while the owner they were made with still exists.
  std::unique_ptr<TDOMNode> attribute(doc.CreateAttribute("a"));
  std::unique_ptr<TDOMNode> entity(doc.CreateEntity("e"));
  std::unique_ptr<TDOMNode> pi(doc.CreateProcessingInstruction("t", "d"));
  TBareNode fragment(&doc, DOCUMENT_FRAGMENT_NODE);
  TBareNode notation(&doc, NOTATION_NODE);
  const std::pair<const TDOMNode*, std::string> cases[] = {
      {attribute.get(), "WriteAttribute\r\n"},
      {entity.get(), "WriteEntity\r\n"},
      {pi.get(), "WritePI\r\n"},
      {&doc, "WriteDocument\r\n"},
      {&fragment, "WriteDocumentFragment\r\n"},
      {&notation, "WriteNotation\r\n"},
  };
  for (const auto& [node, line] : cases) {
    TStringSink sink;
    // The init capture makes a copy of NODE under its own name, since a structured binding could
    // not be captured directly before C++20.
    const std::string console = CaptureConsole([&sink, node = node] {
      writer::TOutputBinding binding(sink);
      // Both values differ from those a binding starts with, so that a stub that changed or reset
      // the state would be noticed.
      writer::WriterState().Indent = "    ";
      writer::WriterState().InTextContent = true;
      writer::WriteNode(node);
      binding.Finish();
      EXPECT_EQ(writer::WriterState().Indent, "    ");
      EXPECT_TRUE(writer::WriterState().InTextContent);
    });
    EXPECT_EQ(console, line);
    EXPECT_EQ(sink.Text, "");
  }
}

TEST(WriterStubs, ChildrenOfAStubAreNotVisited) {
  TXMLDocument doc;
  TBuilder b(doc);
  TDOMElement* r = b.Element(&doc, "r");
  TDOMEntity* entity = doc.CreateEntity("e");
  r->AppendChild(entity);
  // If the writer went down into the entity, the element would show up in the output. Since r does
  // have children, it is written with a start and an end tag rather than as <r/>.
  b.Text(b.Element(entity, "hidden"), "x");
  r->AppendChild(doc.CreateProcessingInstruction("t", "d"));
  std::string written;
  const std::string console = CaptureConsole([&] { written = Written(doc); });
  EXPECT_EQ(console, "WriteEntity\r\nWritePI\r\n");
  EXPECT_EQ(written, "<?xml version=\"1.0\"?>\n<r>\n</r>\n");
}

TEST(WriterShape, MillionLevelsOfTextContent) {
  // A writer that called itself once per level would be likely to exhaust the stack at this depth.
  const int kDepth = TestScaled(1'000'000);
  TXMLDocument doc;
  TBuilder b(doc);
  TDOMNode* parent = b.Element(&doc, "r");
  // The text comes first to keep the whole chain on one line; indenting a million levels would
  // make the output grow with the square of the depth.
  b.Text(parent, "t");
  for (int i = 0; i < kDepth; ++i) parent = b.Element(parent, "e");
  std::string expected = "<?xml version=\"1.0\"?>\n<r>t";
  // The innermost of the kDepth elements is empty and written as <e/>, so one start tag and one
  // end tag fewer are expected.
  for (int i = 0; i < kDepth - 1; ++i) expected += "<e>";
  expected += "<e/>";
  for (int i = 0; i < kDepth - 1; ++i) expected += "</e>";
  expected += "</r>\n";
  // EXPECT_TRUE on the comparison rather than EXPECT_EQ, which would print both strings, megabytes
  // long, on a failure.
  EXPECT_TRUE(Written(doc) == expected);
}

TEST(WriterShape, TenThousandIndentedLevels) {
  const int kDepth = TestScaled(10'000);
  TXMLDocument doc;
  TBuilder b(doc);
  TDOMNode* parent = &doc;
  for (int i = 0; i < kDepth; ++i) parent = b.Element(parent, "e");
  // About 200 MB of indentation: compared while it is written.
  int line = -1;
  TExpectingSink sink([&](std::string& next) {
    const int l = line++;
    if (l == -1) {
      next = "<?xml version=\"1.0\"?>\n";
    } else if (l < kDepth - 1) {
      next = std::string(2 * l, ' ') + "<e>\n";
    } else if (l == kDepth - 1) {
      next = std::string(2 * l, ' ') + "<e/>\n";
    } else if (l < 2 * kDepth - 1) {
      next = std::string(2 * (2 * kDepth - 2 - l), ' ') + "</e>\n";
    } else {
      return false;
    }
    return true;
  });
  WriteXML(&doc, sink);
  EXPECT_EQ(sink.MismatchAt(), -1);
}

TEST(WriterShape, MillionSiblingsInFewWrites) {
  const int kWidth = TestScaled(1'000'000);
  TXMLDocument doc;
  TBuilder b(doc);
  TDOMElement* r = b.Element(&doc, "r");
  for (int i = 0; i < kWidth; ++i) b.Element(r, "e", {{"a", "&"}});
  int line = -1;
  TExpectingSink sink([&](std::string& next) {
    const int l = line++;
    if (l == -1) {
      next = "<?xml version=\"1.0\"?>\n<r>\n";
    } else if (l < kWidth) {
      next = "  <e a=\"&amp;\"/>\n";
    } else if (l == kWidth) {
      next = "</r>\n";
    } else {
      return false;
    }
    return true;
  });
  WriteXML(&doc, sink);
  EXPECT_EQ(sink.MismatchAt(), -1);
  // About 18 MB: handed over in large chunks, not one call per piece or per line.
  EXPECT_LT(sink.Writes(), 1000);
}

TEST(WriterShape, LargeValuePassesThroughWhole) {
  const std::string big(300'000, 'x');
  TXMLDocument doc;
  TBuilder b(doc);
  // The byte to escape is the last one of the attribute value and the first one of the text: the
  // long plain stretch has to be passed once before an escape and once after it.
  TDOMElement* e = b.Element(&doc, "e", {{"a", big + "&"}});
  b.Text(e, "<" + big);
  b.CData(e, big);
  EXPECT_TRUE(Written(doc) == "<?xml version=\"1.0\"?>\n<e a=\"" + big + "&amp;\">&lt;" + big +
                                  "<![CDATA[" + big + "]]></e>\n");
}

// Fails every write once it has taken LIMIT bytes.
class TFailingSink final : public TTextSink {
 public:
  explicit TFailingSink(std::size_t limit) : limit_(limit) {}
  void Write(std::string_view text) override {
    // A piece that would go past the limit is refused whole and not counted: with a limit of 10
    // and 8 bytes taken, a piece of 3 throws and taken_ stays 8.
    if (taken_ + text.size() > limit_) throw std::runtime_error("sink full");
    taken_ += text.size();
  }

 private:
  std::size_t limit_;
  std::size_t taken_ = 0;
};

TEST(WriterState, SecondWriteAfterAnInterruptedOneStartsAfresh) {
  TXMLDocument doc;
  TBuilder b(doc);
  TDOMNode* parent = b.Element(&doc, "r");
  b.Text(parent, "t");
  // The start tags alone come to about 300,000 bytes, three times what the sink below takes, so
  // the write is sure to be interrupted.
  for (int i = 0; i < 100'000; ++i) parent = b.Element(parent, "e");
  TXMLDocument small;
  // Two elements without text: if the one-line layout or an indentation were left over from the
  // interrupted write, the line of b would come out differently.
  TBuilder(small).Element(TBuilder(small).Element(&small, "a"), "b");
  const std::string expected = "<?xml version=\"1.0\"?>\n<a>\n  <b/>\n</a>\n";

  TFailingSink failing(100'000);
  EXPECT_THROW(WriteXML(&doc, failing), std::runtime_error);
  EXPECT_EQ(Written(small), expected);
  // Once more, now after a write that ended normally.
  EXPECT_EQ(Written(small), expected);
}

class WriterFile : public testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal, because mkdtemp replaces the X characters in place;
    // dir_ takes the finished name afterwards.
    char pattern[] = "/tmp/norvex-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // The order matters: rmdir removes empty directories, so the contents go first. The results are
  // ignored, since a test may have made just some of these entries.
  void TearDown() override {
    ::unlink((dir_ + "/out.htm").c_str());
    ::rmdir((dir_ + "/sub").c_str());
    ::rmdir(dir_.c_str());
  }
  static std::string Contents(const std::string& path) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    // A text no written document equals, so that a file that cannot be opened is told apart from
    // an empty one.
    if (!f) return "<missing>";
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;) {
      text.append(buffer, n);
    }
    return text;
  }
  std::string dir_;
};

TEST_F(WriterFile, CreatesAndReplaces) {
  const std::string path = dir_ + "/out.htm";
  {
    // The old contents are longer than the new ones, so a file that was overwritten without being
    // cut short would keep a tail of them. The scope closes the file, and so puts its bytes out,
    // before the writer opens it.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    std::fputs(std::string(10'000, 'o').c_str(), f.get());
  }
  TXMLDocument doc;
  TBuilder(doc).Text(TBuilder(doc).Element(&doc, "e"), "a<b");
  WriteXMLToFile(&doc, path);
  EXPECT_EQ(Contents(path), "<?xml version=\"1.0\"?>\n<e>a&lt;b</e>\n");
  // A second write over the first one's file must replace it; appending would double the contents.
  WriteXMLToFile(&doc, path);
  EXPECT_EQ(Contents(path), "<?xml version=\"1.0\"?>\n<e>a&lt;b</e>\n");
}

TEST_F(WriterFile, Errors) {
  TXMLDocument doc;
  TBuilder(doc).Element(&doc, "e");
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0700), 0);
  struct Case {
    std::string name, className, message;
  };
  // The first two fail when the file is created: a directory has the name, or the parent directory
  // does not exist. /dev/full can be opened but refuses the data with "no space left", so that
  // error comes from the write.
  const Case cases[] = {
      {dir_ + "/sub", "EFCreateError", "Cannot create file " + dir_ + "/sub"},
      {dir_ + "/none/out.htm", "EFCreateError", "Cannot create file " + dir_ + "/none/out.htm"},
      {"/dev/full", "EWriteError", "Cannot write file /dev/full"},
  };
  for (const Case& c : cases) {
    try {
      WriteXMLToFile(&doc, c.name);
      // Without this a call that returned normally would pass the test unnoticed.
      ADD_FAILURE() << "no exception for " << c.name;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.className.c_str()) << c.name;
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_NE(e.RaiseAddress(), nullptr);
    }
  }
}

}  // namespace
}  // namespace norvex
