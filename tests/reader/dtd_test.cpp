// SPDX-License-Identifier: MIT
// Document type declarations and stand-alone DTDs: every declaration kind, accepted and
// refused, parameter-entity references, external identifiers and the "html" record.
#include <string>

#include "tests/reader/read_helpers.h"

namespace norvex::test {
namespace {

using namespace std::string_literals;

// A stand-alone DTD stops without error at the first text it does not recognise, so an
// accepted declaration is followed by a comment that must still be read.
class DeclarationCase : public testing::TestWithParam<Case> {};

TEST_P(DeclarationCase, ReadsAsExpected) {
  // The suffix is part of what the reader sees, so it shows up in the errors of unclosed
  // declarations. The row "<!ELEMENT e EMPTY" is 17 characters long, and its error at position 18
  // finds the "<" of the suffix.
  const std::string input = GetParam().input + "<!--ok-->";
  // A row needs no flag for success or failure: Expected takes a string starting with "In " as the
  // exact message and turns any other into a dump with CR LF line ends.
  EXPECT_EQ(Outcome(Kind::DTD, input, "doc.dtd"), Expected(GetParam()));
}

// Declarations leave no line of their own in the dump, so the comment line is the proof that the
// reader got past one. A declaration it merely failed to recognise would give "| Document" alone,
// without an error.
const char kAccepted[] = "| Document\n|   Comment \"ok\"";

// The first separator of a group fixes the one it must go on with: in (a|b,c) the "|" at position
// 15 makes the "," at 17 an error. Mixed content with names must close with ")" and "*" side by
// side, so (#PCDATA|a) fails at its ")", while a bare (#PCDATA) takes no "*" at all.
INSTANTIATE_TEST_SUITE_P(
    ElementDecl, DeclarationCase,
    testing::Values(
        Case{"<!ELEMENT e EMPTY>", kAccepted}, Case{"<!ELEMENT e ANY >", kAccepted},
        Case{"<!ELEMENT e (#PCDATA)>", kAccepted}, Case{"<!ELEMENT e (#PCDATA | a|b)*>", kAccepted},
        Case{"<!ELEMENT e ( #PCDATA | a | b )*>", kAccepted},
        Case{"<!ELEMENT e ( a , b )+>", kAccepted}, Case{"<!ELEMENT e (a,(b|c)*,d?)>", kAccepted},
        Case{"<!ELEMENT e ((a|b)?,(c , ( d ) )* )>", kAccepted},
        // No whitespace before an occurrence suffix.
        Case{"<!ELEMENT e ((a|b)?,(c , ( d ) ) * )>",
             "In doc.dtd (line 1 pos 34): Expected \",\", found \"*\""},
        Case{"<!ELEMENT e (#PCDATA)*>", "In doc.dtd (line 1 pos 22): Expected \">\", found \"*\""},
        Case{"<!ELEMENT e (#PCDATA|a) *>",
             "In doc.dtd (line 1 pos 23): Expected \"|\", found \")\""},
        Case{"<!ELEMENT e (#PCDATA|a)>", "In doc.dtd (line 1 pos 23): Expected \"|\", found \")\""},
        Case{"<!ELEMENT e (a|b,c)>", "In doc.dtd (line 1 pos 17): Expected \"|\", found \",\""},
        Case{"<!ELEMENT e (a,(b,c|d))>", "In doc.dtd (line 1 pos 20): Expected \",\", found \"|\""},
        Case{"<!ELEMENT e (a b)>", "In doc.dtd (line 1 pos 16): Expected \"|\" or \",\""},
        Case{"<!ELEMENT e (a ?)>", "In doc.dtd (line 1 pos 16): Expected \"|\" or \",\""},
        Case{"<!ELEMENT e (a) *>", "In doc.dtd (line 1 pos 17): Expected \">\", found \"*\""},
        Case{"<!ELEMENT e ()>",
             "In doc.dtd (line 1 pos 14): Expected letter, \"_\" or \":\" for name, found \")\""},
        Case{"<!ELEMENT e SOME>", "In doc.dtd (line 1 pos 13): Invalid content specification"},
        Case{"<!ELEMENTe EMPTY>", "In doc.dtd (line 1 pos 10): Expected whitespace"},
        Case{"<!ELEMENT e EMPTY", "In doc.dtd (line 1 pos 18): Expected \">\", found \"<\""}));

// An open quote swallows the suffix too: 'x ends at column 22, the nine characters of the comment
// fill 23 to 31, and the closing quote is missed at 32. After a complete attribute the reader
// looks for ">" or another attribute name, which is why the row cut off after #IMPLIED complains
// about a name. No whitespace is needed between a default value and the next attribute, as 'x'b
// shows.
INSTANTIATE_TEST_SUITE_P(
    AttlistDecl, DeclarationCase,
    testing::Values(
        Case{"<!ATTLIST e a IDREFS #IMPLIED>", kAccepted},
        Case{"<!ATTLIST e a ENTITY #REQUIRED>", kAccepted},
        Case{"<!ATTLIST e a NMTOKENS #IMPLIED>", kAccepted},
        Case{"<!ATTLIST e a ID #IMPLIED b IDREF #IMPLIED c ENTITIES #IMPLIED d NMTOKEN #IMPLIED>",
             kAccepted},
        Case{"<!ATTLIST e a (x|y) 'x'>", kAccepted},
        Case{"<!ATTLIST e a ( x | y.1 | -z ) 'x'>", kAccepted},
        Case{"<!ATTLIST e a () #IMPLIED>", kAccepted},
        Case{"<!ATTLIST e a CDATA #FIXED'v'>", kAccepted},
        Case{"<!ATTLIST e a CDATA #FIXED \"&lt;&x;&#1;\">", kAccepted},
        Case{"<!ATTLIST e>", kAccepted}, Case{"<!ATTLIST e a CDATA 'x'b CDATA 'y'>", kAccepted},
        Case{"<!ATTLIST e a NOTATION ( n | m ) #IMPLIED>", kAccepted},
        Case{"<!ATTLIST e a STRING #IMPLIED>",
             "In doc.dtd (line 1 pos 15): Invalid tokenized type"},
        Case{"<!ATTLIST e a CDATAX #IMPLIED>", "In doc.dtd (line 1 pos 20): Expected whitespace"},
        Case{"<!ATTLIST e a CDATA x>", "In doc.dtd (line 1 pos 21): Expected quotation marks"},
        Case{"<!ATTLIST e a CDATA 'x", "In doc.dtd (line 1 pos 32): Expected \"'\", found \"\""},
        Case{"<!ATTLIST e a NOTATION n>",
             "In doc.dtd (line 1 pos 24): Expected \"(\", found \"n\""},
        Case{"<!ATTLIST e a NOTATION (n m)>",
             "In doc.dtd (line 1 pos 27): Expected \"|\", found \"m\""},
        Case{"<!ATTLIST e a (x y) #IMPLIED>",
             "In doc.dtd (line 1 pos 18): Expected \"|\", found \"y\""},
        Case{"<!ATTLIST e a CDATA #IMPLIED",
             "In doc.dtd (line 1 pos 29): Expected letter, \"_\" or \":\" for name, found \"<\""}));

// Inside an entity value "&" and "%" must begin a reference, so '50%' fails at the closing quote,
// where a name was due. The messages differ by kind: a general entity without a value asks for an
// external ID, a parameter entity for a value or an external ID. A public literal may hold the
// other quote only as "a'b", since the double quote is not a public identifier character.
INSTANTIATE_TEST_SUITE_P(
    EntityDecl, DeclarationCase,
    testing::Values(
        Case{"<!ENTITY e 'a&b;c&#65;%p;'>", kAccepted}, Case{"<!ENTITY e \"'&amp;'\">", kAccepted},
        Case{"<!ENTITY e SYSTEM 'x'>", kAccepted},
        Case{"<!ENTITY e SYSTEM 'x' NDATA n>", kAccepted},
        Case{"<!ENTITY e PUBLIC \"a'b\" 's'>", kAccepted},
        Case{"<!ENTITY % p SYSTEM 'x'>", kAccepted}, Case{"<!ENTITY % p 'v' >", kAccepted},
        Case{"<!ENTITY e SYSTEM 'x' NDATA>", "In doc.dtd (line 1 pos 28): Expected whitespace"},
        Case{"<!ENTITY e SYSTEM 'x' FOO>",
             "In doc.dtd (line 1 pos 23): Expected \">\", found \"F\""},
        Case{"<!ENTITY e '50%'>",
             "In doc.dtd (line 1 pos 16): Expected letter, \"_\" or \":\" for name, found \"'\""},
        Case{"<!ENTITY e '&#x;&'>",
             "In doc.dtd (line 1 pos 18): Expected letter, \"_\" or \":\" for name, found \"'\""},
        Case{"<!ENTITY e x>", "In doc.dtd (line 1 pos 12): Expected external ID"},
        Case{"<!ENTITY % p x>", "In doc.dtd (line 1 pos 14): Expected entity value or external ID"},
        Case{"<!ENTITY %p 'v'>", "In doc.dtd (line 1 pos 11): Expected whitespace"},
        Case{"<!ENTITY e PUBLIC 'a\"b' 's'>",
             "In doc.dtd (line 1 pos 21): Expected \"'\", found \"\"\""},
        Case{"<!ENTITY e PUBLIC p 's'>", "In doc.dtd (line 1 pos 19): Expected quotation marks"},
        Case{"<!ENTITY e PUBLIC 'p''s'>", "In doc.dtd (line 1 pos 22): Expected whitespace"},
        Case{"<!ENTITY e SYSTEM'x'>", "In doc.dtd (line 1 pos 18): Expected whitespace"}));

// The missing closing quote of an entity value is met at the end of the text.
TEST(EntityDecl, ValueOpenAtTheEnd) {
  // Outcome is called directly because the suffix of DeclarationCase would be read as part of the
  // value and move the error. The input has 15 characters, so its end is position 16.
  EXPECT_EQ(Outcome(Kind::DTD, "<!ENTITY e 'abc", "doc.dtd"),
            "In doc.dtd (line 1 pos 16): Expected \"'\", found \"\"");
  // A system literal follows the same rule, and the quote named in the message is the one that
  // opened it, here the double quote.
  EXPECT_EQ(Outcome(Kind::DTD, "<!ENTITY e SYSTEM \"abc", "doc.dtd"),
            "In doc.dtd (line 1 pos 23): Expected \"\"\", found \"\"");
}

// Unlike an entity, a notation may have a public identifier with no system literal after it. In
// 'p''s' the missing whitespace therefore ends the identifier, and the second literal is reported
// at position 24 as text in place of ">", where the entity row asks for whitespace.
INSTANTIATE_TEST_SUITE_P(
    NotationDecl, DeclarationCase,
    testing::Values(
        Case{"<!NOTATION n PUBLIC 'p'>", kAccepted}, Case{"<!NOTATION n PUBLIC 'p' >", kAccepted},
        Case{"<!NOTATION n PUBLIC 'p' 's'>", kAccepted},
        Case{"<!NOTATION n SYSTEM 's'>", kAccepted},
        Case{"<!NOTATION n>", "In doc.dtd (line 1 pos 13): Expected whitespace"},
        Case{"<!NOTATION n x>", "In doc.dtd (line 1 pos 14): Expected external or public ID"},
        // A system literal position without a quote reads as empty; the ">" check fails after.
        Case{"<!NOTATION n SYSTEM x>", "In doc.dtd (line 1 pos 21): Expected \">\", found \"x\""},
        Case{"<!NOTATION n PUBLIC 'p''s'>",
             "In doc.dtd (line 1 pos 24): Expected \">\", found \"'\""}));

// Processing instructions are read past and add no node, so only the comments appear in the dump.
// Within a comment "--" must be followed at once by ">", and the error points at the dashes,
// position 6, not at the character after them.
INSTANTIATE_TEST_SUITE_P(
    MarkupRuns, DeclarationCase,
    testing::Values(
        Case{"<?pi data?>\n<!--c-->\t<!ELEMENT a EMPTY>",
             "| Document\n|   Comment \"c\"\n|   Comment \"ok\""},
        Case{"<?xml version='1.0'?>",
             "In doc.dtd (line 1 pos 3): \"<?xml\" processing instruction not allowed here"},
        Case{"<!--a--b-->", "In doc.dtd (line 1 pos 6): Expected \"-->\", found \"--b\""}));

// Reading a stand-alone DTD ends at the first text that is not a declaration, a comment, a
// processing instruction or whitespace, and ignores the rest.
class StandaloneDTDCase : public testing::TestWithParam<Case> {};

TEST_P(StandaloneDTDCase, ReadsAsExpected) {
  // Nothing is appended here, since the rows choose for themselves what follows the point where
  // reading stops.
  EXPECT_EQ(Outcome(Kind::DTD, GetParam().input, "doc.dtd"), Expected(GetParam()));
}

// Rows that stop early put a second comment after the stopping text; its absence from the dump
// shows that reading ended there. The last row needs the s suffix: a plain literal converted to
// std::string would be cut at the NUL, and the row would no longer test it.
INSTANTIATE_TEST_SUITE_P(
    Ending, StandaloneDTDCase,
    testing::Values(Case{"", "| Document"}, Case{"  \n", "| Document"},
                    Case{"<!ELEMENT a EMPTY><!ATTLIST a b CDATA #IMPLIED>", "| Document"},
                    Case{"<!--a--><!ELEMENT a EMPTY>\n<!--b-->",
                         "| Document\n|   Comment \"a\"\n|   Comment \"b\""},
                    Case{"<!--a-->%pe;<!--b-->", "| Document\n|   Comment \"a\""},
                    Case{"<!--a-->junk<!--b-->", "| Document\n|   Comment \"a\""},
                    Case{"<!--a--><!FOO><!--b-->", "| Document\n|   Comment \"a\""},
                    Case{"<!--a--><![INCLUDE[<!--b-->]]>", "| Document\n|   Comment \"a\""},
                    Case{"<!--a--><!DOCTYPE x><!--b-->", "| Document\n|   Comment \"a\""},
                    Case{"<!--a-->\0<!--b-->"s, "| Document\n|   Comment \"a\""}));

// Rows read as whole documents, where a document type and its internal subset stand before the
// root element.
class DoctypeCase : public testing::TestWithParam<Case> {};

TEST_P(DoctypeCase, ReadsAsExpected) {
  EXPECT_EQ(Outcome(Kind::Document, GetParam().input, "doc.xml"), Expected(GetParam()));
}

// An internal subset also ends at the first text it does not recognise, but then "]" is required,
// so <!FOO> is an error here and a silent end in a stand-alone DTD. A parameter-entity reference
// is passed over in the subset: the comment after %pe; is still read, though the same reference
// ends a stand-alone DTD.
INSTANTIATE_TEST_SUITE_P(
    Doctype, DoctypeCase,
    testing::Values(
        Case{"<!DOCTYPEdoc><doc/>", "| Document\n|   Document type \"doc\"\n|   Element \"doc\""},
        // Comments of the internal subset become children of the document, in order.
        Case{"<!--0--><!DOCTYPE doc [<!-- c -->]><!--2--><doc/>",
             "| Document\n|   Comment \"0\"\n|   Document type \"doc\"\n|   Comment \" c \"\n"
             "|   Comment \"2\"\n|   Element \"doc\""},
        Case{"<!DOCTYPE d SYSTEM 'x' [<!ELEMENT d EMPTY> %pe; <!--c--> ] ><d/>",
             "| Document\n|   Document type \"d\"\n|   Comment \"c\"\n|   Element \"d\""},
        Case{"<!DOCTYPE d PUBLIC '-//A//B' \"s\"><d/>",
             "| Document\n|   Document type \"d\"\n|   Element \"d\""},
        Case{"<!DOCTYPE d [<!FOO>]><d/>",
             "In doc.xml (line 1 pos 14): Expected \"]\", found \"<\""},
        Case{"<!DOCTYPE d [% pe;]><d/>",
             "In doc.xml (line 1 pos 15): Expected letter, \"_\" or \":\" for name, found \" \""},
        Case{"<!DOCTYPE d [%pe]><d/>", "In doc.xml (line 1 pos 17): Expected \";\", found \"]\""},
        Case{"<!DOCTYPE d x><d/>", "In doc.xml (line 1 pos 13): Expected \">\", found \"x\""},
        Case{"<!DOCTYPE d SYSTEM 'x' y><d/>",
             "In doc.xml (line 1 pos 24): Expected \">\", found \"y\""},
        Case{"<!DOCTYPE d [ ] x><d/>", "In doc.xml (line 1 pos 17): Expected \">\", found \"x\""},
        Case{"<!DOCTYPE 1><d/>",
             "In doc.xml (line 1 pos 11): Expected letter, \"_\" or \":\" for name, found \"1\""},
        Case{"<!DOCTYPE d [<!ELEMENT d EMPTY>",
             "In doc.xml (line 1 pos 32): Expected \"]\", found \"\""}));

// The "html" record: the identifiers of the last external identifier read while a document
// type named "html" exists, as entity "xhtml" of the document type's Entities map.
TEST(HtmlRecord, HoldsTheLastExternalIdentifier) {
  // When recorded is false the map itself must be absent, and the two identifiers are not
  // compared. A later identifier replaces both strings: PUBLIC 'p' 's' followed by an entity with
  // SYSTEM 'x' leaves both empty. An entity with a literal value brings no external identifier and
  // creates no record, and "Html" does not match because case counts.
  const struct {
    const char* input;
    bool recorded;
    const char* publicID;
    const char* systemID;
  } rows[] = {
      {"<!DOCTYPE html PUBLIC 'p' 's'><html/>", true, "p", "s"},
      {"<!DOCTYPE html SYSTEM 's'><html/>", true, "", ""},
      {"<!DOCTYPE html><html/>", false, "", ""},
      {"<!DOCTYPE html [<!ENTITY e 'v'><!--c-->]><html/>", false, "", ""},
      {"<!DOCTYPE html PUBLIC 'p' 's' [<!ENTITY e SYSTEM 'x' NDATA n>]><html/>", true, "", ""},
      {"<!DOCTYPE html SYSTEM 's' [<!NOTATION n PUBLIC 'p2'>]><html/>", true, "p2", ""},
      {"<!DOCTYPE html [<!ENTITY % e PUBLIC \"p3\" 's3'>]><html/>", true, "p3", "s3"},
      {"<!DOCTYPE Html PUBLIC 'p' 's'><Html/>", false, "", ""},
  };
  for (const auto& row : rows) {
    // The document owns the nodes inspected below, so the raw pointers are good only within this
    // pass of the loop.
    auto document = ReadDocument(row.input);
    const TDOMDocumentType* docType = document->DocType();
    // A failed ASSERT leaves the whole test, so later rows go unchecked; the streamed input tells
    // which row it was.
    ASSERT_NE(docType, nullptr) << row.input;
    const TDOMNamedNodeMap* entities = docType->Entities();
    if (!row.recorded) {
      // Null is expected, not an empty map, and the continue keeps the row away from the
      // dereferences below.
      EXPECT_EQ(entities, nullptr) << row.input;
      continue;
    }
    ASSERT_NE(entities, nullptr) << row.input;
    // Rows that read two external identifiers still expect one entry, which shows replacement
    // instead of addition. The check also guards Item(0).
    ASSERT_EQ(entities->Length(), 1) << row.input;
    // The cast is not checked at run time; it relies on the only item being an entity.
    const auto* entity = static_cast<const TDOMEntity*>(entities->Item(0));
    EXPECT_EQ(entity->NodeName(), "xhtml") << row.input;
    EXPECT_EQ(entity->PublicID, row.publicID) << row.input;
    EXPECT_EQ(entity->SystemID, row.systemID) << row.input;
    EXPECT_EQ(docType->NodeName(), "html") << row.input;
  }
}

// Public identifiers take the characters of XML 1.0's PubidChar class.
TEST(HtmlRecord, PublicIdentifierCharacters) {
  // The single quote belongs to the class, so the literal built below has to be delimited by
  // double quotes. The CR and LF must come back unchanged, as the comparison is exact.
  const std::string pubid = "-//W3C//DTD XHTML 1.0 Strict//EN aZ09 \r\n()+,./:=?;!*#@$_%'";
  auto document = ReadDocument("<!DOCTYPE html PUBLIC \"" + pubid + "\" 'x.dtd'><html/>");
  // The chain of calls relies on the name "html" together with an external identifier, the two
  // conditions under which the map exists.
  const auto* entity = static_cast<const TDOMEntity*>(document->DocType()->Entities()->Item(0));
  EXPECT_EQ(entity->PublicID, pubid);
  EXPECT_EQ(entity->SystemID, "x.dtd");
  // The literal stops at the first character outside the class and the closing quote is then
  // demanded, so the message names the quote and shows "&" only as what was found.
  EXPECT_EQ(Outcome(Kind::Document, "<!DOCTYPE html PUBLIC 'a&b' 's'><html/>", "doc.xml"),
            "In doc.xml (line 1 pos 25): Expected \"'\", found \"&\"");
}

}  // namespace
}  // namespace norvex::test
