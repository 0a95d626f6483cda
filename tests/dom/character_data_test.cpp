// SPDX-License-Identifier: MIT
// Character data and byte strings: InsertData and AppendData at every boundary, names and
// values with any byte, short (inline) and long (heap) strings, and long runs of appends.

#include <functional>
#include <memory>
#include <string>

#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

using testing::AllBytes;

TEST(CharacterData, InsertData) {
  struct Row {
    std::string data;
    std::int64_t offset;
    std::string arg;
    std::string expected;
  };
  const std::string fifteen = "0123456789abcde";  // the longest string kept inline
  const std::string long20 = "0123456789abcdefghij";
  const Row rows[] = {
      {"abcdef", 3, "-", "abc-def"},
      {"abcdef", 0, "-", "-abcdef"},
      {"abcdef", 6, "-", "abcdef-"},
      {"abcdef", 2, "", "abcdef"},
      {"", 0, "x", "x"},
      {"", 0, "", ""},
      {fifteen, 7, "X", "0123456X789abcde"},  // inline grows onto the heap
      {fifteen, 15, "", fifteen},
      {"ab", 1, long20, "a" + long20 + "b"},
      {long20, 10, long20, "0123456789" + long20 + "abcdefghij"},
      {long20, 20, "!", long20 + "!"},
      {std::string("a\0b", 3), 1, std::string("\0\xff", 2), std::string("a\0\xff\0b", 5)},
  };
  TXMLDocument doc;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data + " @" + std::to_string(row.offset));
    for (TDOMCharacterData* node :
         {static_cast<TDOMCharacterData*>(doc.CreateTextNode(row.data)),
          static_cast<TDOMCharacterData*>(doc.CreateComment(row.data)),
          static_cast<TDOMCharacterData*>(doc.CreateCDATASection(row.data))}) {
      std::unique_ptr<TDOMNode> owner(node);
      EXPECT_EQ(node->Length(), static_cast<std::int64_t>(row.data.size()));
      node->InsertData(row.offset, row.arg);
      EXPECT_EQ(node->NodeValue(), row.expected);
      EXPECT_EQ(node->GetNodeValue(), row.expected);
      EXPECT_EQ(node->Length(), static_cast<std::int64_t>(row.expected.size()));
    }
  }
}

// An argument that views the node's own data is read before the data changes.
TEST(CharacterData, ArgumentsThatViewTheOwnData) {
  TXMLDocument doc;
  struct Row {
    std::string data;
    std::int64_t offset;  // -1: AppendData
    std::string expected;
  };
  const std::string s17 = "abcdefghijklmnopq";
  const Row rows[] = {
      {"abc", 1, "aabcbc"},
      {"abc", -1, "abcabc"},
      {"abcdefgh", 4, "abcdabcdefghefgh"},  // inline source, heap result
      {s17, 3, "abc" + s17 + "defghijklmnopq"},
      {s17, -1, s17 + s17},
      {s17, 17, s17 + s17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data + " @" + std::to_string(row.offset));
    std::unique_ptr<TDOMText> t(doc.CreateTextNode(row.data));
    if (row.offset < 0) {
      t->AppendData(t->NodeValue());
    } else {
      t->InsertData(row.offset, t->NodeValue());
    }
    EXPECT_EQ(t->NodeValue(), row.expected);
  }
  // A name assigned from a part of itself.
  std::unique_ptr<TDOMElement> e(doc.CreateElement("0123456789abcdefghijklmnop"));
  e->SetNodeName(e->NodeName().substr(2));
  EXPECT_EQ(e->NodeName(), "23456789abcdefghijklmnop");
  e->SetNodeName(e->NodeName().substr(10, 5));
  EXPECT_EQ(e->NodeName(), "cdefg");
  e->SetNodeName(e->NodeName().substr(1));
  EXPECT_EQ(e->NodeName(), "defg");
}

TEST(CharacterData, AppendData) {
  TXMLDocument doc;
  std::unique_ptr<TDOMText> t(doc.CreateTextNode("abc"));
  t->AppendData("");
  EXPECT_EQ(t->NodeValue(), "abc");
  t->AppendData(std::string("\0\x80", 2));
  EXPECT_EQ(t->NodeValue(), std::string("abc\0\x80", 5));
  t->AppendData(std::string(100, 'z'));
  EXPECT_EQ(t->NodeValue(), std::string("abc\0\x80", 5) + std::string(100, 'z'));
  t->SetNodeValue("short");  // back from the heap to inline
  EXPECT_EQ(t->NodeValue(), "short");
  t->AppendData("!");
  EXPECT_EQ(t->NodeValue(), "short!");
}

// A million appends must finish: the data grows geometrically, not by the size of each piece.
TEST(CharacterData, AMillionAppends) {
  TXMLDocument doc;
  std::unique_ptr<TDOMText> t(doc.CreateTextNode(""));
  constexpr int kAppends = 1000000;
  for (int i = 0; i < kAppends; ++i) t->AppendData(i % 2 ? std::string_view("\0", 1) : "xy");
  ASSERT_EQ(t->Length(), 3 * kAppends / 2);
  const std::string_view data = t->NodeValue();
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    if (data.substr(i, 3) != std::string_view("xy\0", 3)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  t->InsertData(1, "-");
  EXPECT_EQ(t->NodeValue().substr(0, 5), std::string_view("x-y\0x", 5));
  EXPECT_EQ(t->Length(), 3 * kAppends / 2 + 1);
}

// Names and values of every length around the inline limit, with every byte value, NUL and
// bytes 128 to 255 included, come back as they went in, through every way in.
TEST(ByteStrings, NamesAndValuesRoundTrip) {
  TXMLDocument doc;
  TDOMElement* holder = doc.CreateElement("holder");
  doc.AppendChild(holder);
  for (std::size_t size : {0u, 1u, 14u, 15u, 16u, 17u, 31u, 32u, 255u, 256u, 257u, 100000u}) {
    for (std::size_t shift : {0u, 128u}) {
      std::string bytes = AllBytes(size + shift).substr(shift);
      SCOPED_TRACE(std::to_string(size) + "+" + std::to_string(shift));

      TDOMElement* e = doc.CreateElement(bytes);
      holder->AppendChild(e);
      EXPECT_EQ(e->NodeName(), bytes);
      TDOMText* t = doc.CreateTextNode(bytes);
      e->AppendChild(t);
      EXPECT_EQ(t->NodeValue(), bytes);
      EXPECT_EQ(t->Length(), static_cast<std::int64_t>(size));

      TDOMAttr* a = doc.CreateAttribute(bytes);
      a->SetNodeValue(bytes);
      EXPECT_EQ(a->NodeName(), bytes);
      EXPECT_EQ(a->GetNodeValue(), bytes);
      e->Attributes().SetNamedItem(a);

      std::unique_ptr<TDOMProcessingInstruction> pi(doc.CreateProcessingInstruction(bytes, bytes));
      EXPECT_EQ(pi->NodeName(), bytes);
      EXPECT_EQ(pi->NodeValue(), bytes);

      // Growing and shrinking across the inline limit in both directions.
      e->SetNodeName(bytes + bytes);
      EXPECT_EQ(e->NodeName(), bytes + bytes);
      e->SetNodeName(bytes.substr(0, size / 2));
      EXPECT_EQ(e->NodeName(), bytes.substr(0, size / 2));
      e->SetNodeName(bytes);
      EXPECT_EQ(e->NodeName(), bytes);
      t->SetNodeValue(std::string(3, '\0'));
      EXPECT_EQ(t->NodeValue(), std::string(3, '\0'));
      t->SetNodeValue(bytes);
      EXPECT_EQ(t->NodeValue(), bytes);
    }
  }
  EXPECT_TRUE(testing::LinksConsistent(&doc));
}

// Texts, CDATA sections and comments are named by their kind until a name is set on them; a
// set name stays the node's own (any bytes, any length, set again and again) and goes with the
// node: a node made later in its place, or a copy, is named by its kind again.
TEST(CharacterData, NamesByKindAndSetNames) {
  TXMLDocument doc;
  TDOMElement* holder = doc.CreateElement("holder");
  doc.AppendChild(holder);
  const std::function<TDOMCharacterData*()> makers[] = {
      [&] { return doc.CreateTextNode("t"); },
      [&] { return doc.CreateCDATASection("c"); },
      [&] { return doc.CreateComment("m"); },
  };
  const std::string_view kindNames[] = {"#text", "#cdata-section", "#comment"};
  const std::string long300 = AllBytes(300);
  for (std::size_t kind = 0; kind < std::size(makers); ++kind) {
    SCOPED_TRACE(kindNames[kind]);
    TDOMCharacterData* node = makers[kind]();
    holder->AppendChild(node);
    EXPECT_EQ(node->NodeName(), kindNames[kind]);
    for (const std::string& name : {std::string("x"), long300, std::string("a\0b", 3),
                                    std::string(), std::string(kindNames[kind])}) {
      node->SetNodeName(name);
      EXPECT_EQ(node->NodeName(), name);
    }
    node->SetNodeName("renamed");
    EXPECT_EQ(node->NodeValue().size(), 1u);  // the data is untouched
    std::unique_ptr<TDOMNode> copy(node->CloneNode(true));
    EXPECT_EQ(copy->NodeName(), kindNames[kind]);
    EXPECT_EQ(node->NodeName(), "renamed");
    // Removing destroys the node; the next node of its size takes its place in the store.
    holder->RemoveChild(node);
    TDOMCharacterData* next = makers[kind]();
    holder->AppendChild(next);
    EXPECT_EQ(next->NodeName(), kindNames[kind]);
  }
  // Many renamed nodes at once, each with a name of its own, destroyed with their document;
  // the texts of the next document, which likely takes the same memory, are named by kind.
  for (const bool rename : {true, false}) {
    TXMLDocument other;
    for (int i = 0; i < 1000; ++i) {
      TDOMNode* text = other.AppendChild(other.CreateTextNode("v"));
      if (rename) text->SetNodeName(std::to_string(i));
    }
    int i = 0;
    for (TDOMNode* text = other.GetFirstChild(); text; text = text->NextSibling(), ++i) {
      ASSERT_EQ(text->NodeName(), rename ? std::to_string(i) : "#text");
    }
  }
  // A character-data node of no kind has an empty name, which can be set too.
  TDOMCharacterData plain(&doc);
  EXPECT_EQ(plain.NodeName(), "");
  plain.SetNodeName("plain");
  EXPECT_EQ(plain.NodeName(), "plain");
}

// The ranges of SubstringData, DeleteData and ReplaceData: offsets and counts are bytes, an
// offset at the end is allowed, a count past the end means "to the end".
TEST(CharacterData, Ranges) {
  TXMLDocument doc;
  struct Case {
    std::string data;
    std::int64_t offset;
    std::int64_t count;
    std::string substring;  // SubstringData
    std::string deleted;    // the data after DeleteData
    std::string replaced;   // the data after ReplaceData with "XY"
  };
  const Case cases[] = {
      {"abcdef", 0, 2, "ab", "cdef", "XYcdef"},
      {"abcdef", 2, 3, "cde", "abf", "abXYf"},
      {"abcdef", 4, 100, "ef", "abcd", "abcdXY"},
      {"abcdef", 0, INT64_MAX, "abcdef", "", "XY"},
      {"abcdef", 6, 1, "", "abcdef", "abcdefXY"},  // at the end
      {"abcdef", 3, 0, "", "abcdef", "abcXYdef"},  // nothing taken
      {"", 0, 5, "", "", "XY"},                    // empty data
      {std::string("a\0\xff\0b", 5), 1, 3, std::string("\0\xff\0", 3), "ab", "aXYb"},
      {"\xc3\xa9t\xc3\xa9", 1, 2, "\xa9t", "\xc3\xc3\xa9", "\xc3XY\xc3\xa9"},  // bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + " " + std::to_string(c.offset) + " " + std::to_string(c.count));
    std::unique_ptr<TDOMText> text(doc.CreateTextNode(c.data));
    EXPECT_EQ(text->SubstringData(c.offset, c.count), c.substring);
    EXPECT_EQ(text->GetData(), c.data);
    text->DeleteData(c.offset, c.count);
    EXPECT_EQ(text->GetData(), c.deleted);
    text->SetData(c.data);
    text->ReplaceData(c.offset, c.count, "XY");
    EXPECT_EQ(text->GetData(), c.replaced);
    EXPECT_EQ(text->Length(), static_cast<std::int64_t>(c.replaced.size()));
  }
  // The argument may be part of the data itself.
  std::unique_ptr<TDOMComment> comment(doc.CreateComment("0123456789abcdefghij"));
  comment->ReplaceData(0, 10, comment->NodeValue().substr(5));
  EXPECT_EQ(comment->GetData(), "56789abcdefghijabcdefghij");
  comment->ReplaceData(2, 0, comment->NodeValue());
  EXPECT_EQ(comment->GetData(), "5656789abcdefghijabcdefghij789abcdefghijabcdefghij");
}

TEST(CharacterData, SplitText) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  auto* text = static_cast<TDOMText*>(e->AppendChild(doc.CreateTextNode("hello world")));
  TDOMNode* after = e->AppendChild(doc.CreateComment("after"));
  TDOMText* rest = text->SplitText(5);
  EXPECT_EQ(text->GetData(), "hello");
  EXPECT_EQ(rest->GetData(), " world");
  EXPECT_EQ(std::string(rest->ClassName()), "TDOMText");
  EXPECT_EQ(text->NextSibling(), rest);
  EXPECT_EQ(rest->NextSibling(), after);
  EXPECT_EQ(rest->OwnerDocument(), &doc);
  // At the end: an empty text follows, here as the last child.
  e->RemoveChild(after);
  TDOMText* empty = rest->SplitText(rest->Length());
  EXPECT_EQ(empty->GetData(), "");
  EXPECT_EQ(e->LastChild(), empty);
  // At 0: this node keeps nothing.
  TDOMText* whole = text->SplitText(0);
  EXPECT_EQ(text->GetData(), "");
  EXPECT_EQ(whole->GetData(), "hello");
  EXPECT_EQ(testing::ChildNames(e), "#text,#text,#text,#text");
  EXPECT_TRUE(testing::LinksConsistent(&doc));
  e->Normalize();
  EXPECT_EQ(testing::ChildNames(e), "#text");
  EXPECT_EQ(e->FirstChild()->GetNodeValue(), "hello world");

  // A CDATA section splits into two; a node standing nowhere leaves the new one nowhere too.
  std::unique_ptr<TDOMCDATASection> cdata(doc.CreateCDATASection("<raw>"));
  std::unique_ptr<TDOMText> cdataRest(cdata->SplitText(1));
  EXPECT_EQ(cdataRest->NodeType(), CDATA_SECTION_NODE);
  EXPECT_EQ(std::string(cdataRest->ClassName()), "TDOMCDATASection");
  EXPECT_EQ(cdataRest->GetData(), "raw>");
  EXPECT_EQ(cdataRest->ParentNode(), nullptr);
  EXPECT_EQ(cdata->GetData(), "<");
}

}  // namespace
}  // namespace norvex
