// SPDX-License-Identifier: MIT
// The document as a whole: the error message format with line and position, the lexical
// primitives as they show through documents, the XML declaration and prolog, comments,
// processing instructions and misc items.
#include <string>

#include "tests/reader/read_helpers.h"

namespace norvex::test {
namespace {

using namespace std::string_literals;

// Runs whole documents through the reader and compares the result, byte for byte, with either a
// dump of the tree or the full error message. The table suites below share this one fixture and
// differ only in the area of syntax their rows cover, so a new row needs just an input and its
// expected outcome. The plain tests after them look at what the tables leave out: the version and
// encoding held on the document, the class names of its nodes, and file names other than the usual
// one.
class DocumentCase : public testing::TestWithParam<Case> {};

// One body serves both good and bad input: the expected string alone decides whether a row claims
// a tree or an error. The name passed here has to stay "doc.xml", because the expected error
// messages spell it out.
TEST_P(DocumentCase, ReadsAsExpected) {
  EXPECT_EQ(Outcome(Kind::Document, GetParam().input, "doc.xml"), Expected(GetParam()));
}

// The tree for inputs whose declaration, processing instructions or surrounding whitespace must
// leave no node behind. It says nothing about the XML version: rows with and without a declaration
// share it, which is why the version has a test of its own further down.
const char kOnlyA[] = "| Document\n|   Element \"a\"";

// Positions are 1-based byte counts; lines are counted by line feeds only.
INSTANTIATE_TEST_SUITE_P(
    Positions, DocumentCase,
    testing::Values(
        Case{"x", "In doc.xml (line 1 pos 1): Expected element"},
        Case{"", "In doc.xml (line 1 pos 1): Expected element"},
        Case{"  \n ", "In doc.xml (line 2 pos 2): Expected element"},
        // The first byte after CR LF is position 1 of the next line.
        Case{"<a>\r\n<!DOCTYPE a>", "In doc.xml (line 2 pos 1): Expected \"</\", found \"<!\""},
        // The carriage return is the last position of its line.
        Case{"<a x\r\n>", "In doc.xml (line 1 pos 5): Expected \"=\""},
        Case{"\tx", "In doc.xml (line 1 pos 2): Expected element"},
        Case{"<a>\xC3\xA9</b>", "In doc.xml (line 1 pos 9): Unmatching element end tag"},
        Case{"<a>\n\n  <b>\n</a>", "In doc.xml (line 4 pos 4): Unmatching element end tag"}));

// Rows that hold a NUL byte carry the s suffix, since a plain literal turned into a string would
// stop at the NUL and the bytes after it would never be tested. In "<a b  x" the name b is byte 4
// and the two spaces are bytes 5 and 6; the missing "=" is reported at 5, not at the x in 7, which
// shows that the cursor went back.
INSTANTIATE_TEST_SUITE_P(
    Primitives, DocumentCase,
    testing::Values(
        // Expect at the end of the text finds nothing; with one byte left it finds that byte.
        Case{"<?xml version='1.0'", "In doc.xml (line 1 pos 20): Expected \"?>\", found \"\""},
        Case{"<a><!--x", "In doc.xml (line 1 pos 8): Expected \"-->\", found \"x\""},
        // ExpectName at the end reports the end marker itself.
        Case{"<a ",
             "In doc.xml (line 1 pos 4): Expected letter, \"_\" or \":\" for name, found \"\0\""s},
        Case{"<a\xC3\xA9/>",
             "In doc.xml (line 1 pos 3): Expected letter, \"_\" or \":\" for name, found \"\xC3\""},
        Case{"<a></1>",
             "In doc.xml (line 1 pos 6): Expected letter, \"_\" or \":\" for name, found \"1\""},
        Case{"<1/>", "In doc.xml (line 1 pos 1): Expected element"},
        Case{"<-a/>", "In doc.xml (line 1 pos 1): Expected element"},
        Case{"<.a/>", "In doc.xml (line 1 pos 1): Expected element"},
        Case{"<_:a-b.1 x:y='1'/>", "| Document\n|   Element \"_:a-b.1\", x:y = \"1\""},
        // ParseEq puts the cursor back before the whitespace it skipped.
        Case{"<a b  x", "In doc.xml (line 1 pos 5): Expected \"=\""},
        Case{"<a b = 'v'/>", "| Document\n|   Element \"a\", b = \"v\""},
        // Byte 26 is whitespace; a NUL byte ends the text.
        Case{"\x1a<a/>\x1a", kOnlyA}, Case{"<a/>\0<b>"s, kOnlyA},
        Case{"<a>\0</a>"s, "In doc.xml (line 1 pos 4): Expected \"</\", found \"\""}));

// The "=" is optional after version but required after encoding. In "version '1.0'" the name ends
// at byte 13 and the error is at the space in 14: without an "=" the quote must follow at once, as
// it does in the accepted "version'1.0'". A value without quotes after "encoding=" or
// "standalone=" is reported as a missing "?>", not as a missing quote. The five bytes "<?xml" at
// the start are enough to choose the declaration, so "<?xml-stylesheet" fails at byte 6 for want
// of "version". The found text is cut to the length of the expected one, here seven bytes,
// "-styles".
INSTANTIATE_TEST_SUITE_P(
    XMLDeclaration, DocumentCase,
    testing::Values(
        Case{"<?xml version=\"1.0\"?><a/>", kOnlyA}, Case{"<?xml version = '1.0' ?><a/>", kOnlyA},
        Case{"<?xml version'1.0'?><a/>", kOnlyA},
        Case{"<?xmlversion=\"1.0\"encoding=\"UTF-8\"standalone=\"yes\"?><a/>", kOnlyA},
        Case{"<?xml version='1.0' encoding='ISO-8859-1' standalone='no' ?><a/>", kOnlyA},
        Case{"<?xml version='1.0' standalone = \"no\"?><a/>", kOnlyA},
        Case{"<?xml version='1.0' standalone='yes'?><a/>", kOnlyA},
        // Only at the very first byte is it a declaration; elsewhere it is a refused PI.
        Case{" <?xml version='1.0'?><a/>",
             "In doc.xml (line 1 pos 4): \"<?xml\" processing instruction not allowed here"},
        Case{"<!--c--><?xml version='1.0'?><a/>",
             "In doc.xml (line 1 pos 11): \"<?xml\" processing instruction not allowed here"},
        Case{"<?XML version='1.0'?><a/>",
             "In doc.xml (line 1 pos 3): \"<?xml\" processing instruction not allowed here"},
        Case{"\xEF\xBB\xBF<a/>", "In doc.xml (line 1 pos 1): Expected element"},
        Case{"\xEF\xBB\xBF<?xml version='1.0'?><a/>",
             "In doc.xml (line 1 pos 1): Expected element"},
        Case{"<?xml-stylesheet href='a'?><a/>",
             "In doc.xml (line 1 pos 6): Expected \"version\", found \"-styles\""},
        Case{"<?xml version '1.0'?><a/>",
             "In doc.xml (line 1 pos 14): Expected single or double quotation mark"},
        Case{"<?xml version=1.0?><a/>",
             "In doc.xml (line 1 pos 15): Expected single or double quotation mark"},
        Case{"<?xml version='1 0'?><a/>",
             "In doc.xml (line 1 pos 17): Expected \"'\", found \" \""},
        Case{"<?xml version=\"1.0'?>", "In doc.xml (line 1 pos 19): Expected \"\"\", found \"'\""},
        Case{"<?xml version='1.0' encoding=\"8bit\"?><a/>",
             "In doc.xml (line 1 pos 31): Expected character (A-Z, a-z)"},
        Case{"<?xml version='1.0' encoding=''?><a/>",
             "In doc.xml (line 1 pos 31): Expected character (A-Z, a-z)"},
        Case{"<?xml version='1.0' encoding='UTF-8?>",
             "In doc.xml (line 1 pos 36): Expected \"'\", found \"?\""},
        Case{"<?xml version='1.0' encoding 'UTF-8'?>",
             "In doc.xml (line 1 pos 29): Expected \"=\""},
        Case{"<?xml version='1.0' encoding=UTF-8?>",
             "In doc.xml (line 1 pos 30): Expected \"?>\", found \"UT\""},
        Case{"<?xml version='1.0' standalone='maybe'?>",
             "In doc.xml (line 1 pos 33): Expected 'yes' or 'no'"},
        Case{"<?xml version='1.0' standalone=\"maybe\"?>",
             "In doc.xml (line 1 pos 33): Expected \"yes\" or \"no\""},
        Case{"<?xml version='1.0' standalone=yes?>",
             "In doc.xml (line 1 pos 32): Expected \"?>\", found \"ye\""},
        Case{"<?xml version='1.0' standalone='yes' encoding='UTF-8'?>",
             "In doc.xml (line 1 pos 38): Expected \"?>\", found \"en\""},
        Case{"<?xml version='1.0' foo='x'?>",
             "In doc.xml (line 1 pos 21): Expected \"?>\", found \"fo\""}));

// Where a document type stands decides its error. After another one, which takes bytes 1 to 12,
// the reader wants the root element at byte 13; after the root it counts as trailing text.
// Comments on either side of the root become children of the document, while processing
// instructions and whitespace there leave nothing.
INSTANTIATE_TEST_SUITE_P(
    Prolog, DocumentCase,
    testing::Values(
        Case{"<!--a--><r/><!--b-->",
             "| Document\n|   Comment \"a\"\n|   Element \"r\"\n|   Comment \"b\""},
        Case{"<a/> \n <!--c--> <?p?> ", "| Document\n|   Element \"a\"\n|   Comment \"c\""},
        Case{"<a/><b/>", "In doc.xml (line 1 pos 5): Text after end of document element found"},
        Case{"<a/>x", "In doc.xml (line 1 pos 5): Text after end of document element found"},
        Case{"<a/><!DOCTYPE a>",
             "In doc.xml (line 1 pos 5): Text after end of document element found"},
        Case{"<!DOCTYPE a><!DOCTYPE a><a/>", "In doc.xml (line 1 pos 13): Expected element"},
        Case{"<?xml version=\"1.0\"?>\n<!DOCTYPE memo>\n"
             "<memo lang=\"en\"><!-- title --><to>Hi</to><body>data</body></memo>",
             "| Document\n"
             "|   Document type \"memo\"\n"
             "|   Element \"memo\", lang = \"en\"\n"
             "|     Comment \" title \"\n"
             "|     Element \"to\"\n"
             "|       Text \"Hi\"\n"
             "|     Element \"body\"\n"
             "|       Text \"data\""}));

// A comment or the data of an instruction that is never closed is reported at the last byte of the
// input, not past it: "<!-- x " has seven bytes and fails at 7. "<?xm" ends inside the name
// instead, so its error is one past the end, at 5. A "?" inside the data ends it only when ">"
// follows directly. The name is refused when it begins with "xml" in any mix of case, so "XmL-x"
// fails while "xm" passes.
INSTANTIATE_TEST_SUITE_P(
    CommentsAndPIs, DocumentCase,
    testing::Values(
        Case{"<!----><a/>", "| Document\n|   Comment\n|   Element \"a\""},
        Case{"<!-----><a/>", "In doc.xml (line 1 pos 5): Expected \"-->\", found \"---\""},
        Case{"<!--a--b--><a/>", "In doc.xml (line 1 pos 6): Expected \"-->\", found \"--b\""},
        Case{"<!-- a-b --><a/>", "| Document\n|   Comment \" a-b \"\n|   Element \"a\""},
        Case{"<!-- x ", "In doc.xml (line 1 pos 7): Expected \"-->\", found \" \""},
        Case{" <!--1--> <!--2--> <?p?> <a/>",
             "| Document\n|   Comment \"1\"\n|   Comment \"2\"\n|   Element \"a\""},
        Case{"<?xm?><a/>", kOnlyA}, Case{"<?target data?><a/>", kOnlyA},
        Case{"<?target?><a/>", kOnlyA}, Case{"<?target  d ? > <x>?><a/>", kOnlyA},
        Case{"<a/><?xml-stylesheet?>",
             "In doc.xml (line 1 pos 7): \"<?xml\" processing instruction not allowed here"},
        Case{"<?XmL-x?><a/>",
             "In doc.xml (line 1 pos 3): \"<?xml\" processing instruction not allowed here"},
        Case{"<?target/x?><a/>", "In doc.xml (line 1 pos 9): Expected \"?>\", found \"/x\""},
        Case{"<? x?><a/>",
             "In doc.xml (line 1 pos 3): Expected letter, \"_\" or \":\" for name, found \" \""},
        Case{"<?t x", "In doc.xml (line 1 pos 5): Expected \"?>\", found \"x\""},
        Case{"<?t x?", "In doc.xml (line 1 pos 6): Expected \"?>\", found \"?\""},
        Case{"<?xm", "In doc.xml (line 1 pos 5): Expected \"?>\", found \"\""}));

// The XML version is kept exactly as written; the encoding is checked and never kept.
TEST(XMLDeclaration, KeepsTheVersionAndNoEncoding) {
  // A missing declaration and an empty version both read as the empty string, so the two cannot be
  // told apart afterwards. The last row shows that letters and punctuation are accepted in a
  // version.
  const struct {
    const char* input;
    const char* version;
  } rows[] = {
      {"<a/>", ""},
      {"<?xml version=''?><a/>", ""},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "1.0"},
      {"<?xml version='a:b_c-1.2'?><a/>", "a:b_c-1.2"},
  };
  for (const auto& row : rows) {
    auto document = ReadDocument(row.input);
    EXPECT_EQ(document->XMLVersion, row.version) << row.input;
    // The third row is the one that matters here, as it declares an encoding.
    EXPECT_EQ(document->Encoding, "") << row.input;
    EXPECT_EQ(document->DocType(), nullptr) << row.input;
  }
}

TEST(ReaderDocument, IsTheReadersOwnClass) {
  auto document = ReadDocument("<!DOCTYPE a><a/>");
  EXPECT_STREQ(document->ClassName(), "TXMLReaderDocument");
  // Fatal on failure, because the next lines follow the pointer.
  ASSERT_NE(document->DocType(), nullptr);
  EXPECT_STREQ(document->DocType()->ClassName(), "TXMLReaderDocumentType");
  // Compares addresses: the document type is the very node in the child list, not a second object
  // beside it.
  EXPECT_EQ(document->DocType(), document->GetFirstChild());
  // The reader's document refuses to be copied under its own class name.
  try {
    document->CloneNode(true);
    // Reached only if the copy went through. Without it, a clone that succeeded would let the test
    // pass without checking anything.
    ADD_FAILURE() << "copied a document";
  } catch (const EDOMNotSupported& e) {
    // The class name in this message is what shows that the refusal speaks for the reader's own
    // class.
    EXPECT_EQ(e.Message(), "EDOMNotSupported in CloneNode not implemented for TXMLReaderDocument");
  }
}

// The file name stands in the message unchanged, whatever bytes it holds.
TEST(ErrorMessage, NamesTheInputAsGiven) {
  // The control byte 1 in the name must come out raw, neither escaped nor dropped.
  EXPECT_EQ(Outcome(Kind::Document, "<a>", "dir/my file\x01.xml"),
            "In dir/my file\x01.xml (line 1 pos 4): Expected \"</\", found \"\"");
  // An empty name still leaves the spaces on both sides of it, hence the two in a row after "In".
  EXPECT_EQ(Outcome(Kind::Document, "<a>", ""), "In  (line 1 pos 4): Expected \"</\", found \"\"");
}

}  // namespace
}  // namespace norvex::test
