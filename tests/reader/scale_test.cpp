// SPDX-License-Identifier: MIT
// Size: nesting a million deep, a million siblings, a million references, many attributes,
// long comments and deep content models, read through the entry points. Nesting is bounded
// by memory, not by the stack, and every one of these is read in linear time.
#include <cstring>
#include <memory>
#include <string>

#include <norvex/reader/xml_reader.h>
#include "tests/reader/read_helpers.h"
#include "tests/test_scale.h"

namespace norvex::test {
namespace {

// A million in a full run; a tenth where the sanitizers or valgrind make every node dearer.
const std::size_t kMillion = TestScaled<std::size_t>(1000000);

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string s;
  s.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) s.append(piece);
  return s;
}

TEST(Scale, MillionDeep) {
  auto document = ReadDocument(Repeat("<e>", kMillion) + "x" + Repeat("</e>", kMillion));
  std::size_t depth = 0;
  const TDOMNode* node = document->GetFirstChild();
  for (; node && node->NodeType() == ELEMENT_NODE; node = node->GetFirstChild()) {
    ASSERT_EQ(node->NextSibling(), nullptr);
    ++depth;
  }
  EXPECT_EQ(depth, kMillion);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->NodeValue(), "x");
}

// The error at the bottom discards the whole partial tree.
TEST(Scale, MillionDeepWithAnErrorAtTheBottom) {
  const std::string text = Repeat("<e>", kMillion) + "</f>";
  EXPECT_EQ(Outcome(Kind::Document, text, "deep.xml"), "In deep.xml (line 1 pos " +
                                                           std::to_string(3 * kMillion + 4) +
                                                           "): Unmatching element end tag");
}

TEST(Scale, MillionSiblings) {
  auto document = ReadDocument("<r>" + Repeat("<e a='1'/>", kMillion) + "</r>");
  std::size_t count = 0;
  for (const TDOMNode* e = document->GetFirstChild()->GetFirstChild(); e; e = e->NextSibling()) {
    ++count;
  }
  EXPECT_EQ(count, kMillion);
}

TEST(Scale, MillionPredefinedReferences) {
  auto document = ReadDocument("<r v='" + Repeat("&amp;x", kMillion) + "'>" +
                               Repeat("&lt;", kMillion) + "</r>");
  const TDOMNode* r = document->GetFirstChild();
  const TDOMNode* text = r->GetFirstChild();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->NextSibling(), nullptr);
  EXPECT_EQ(text->NodeValue(), std::string(kMillion, '<'));
  const TDOMNode* value = r->GetAttributes()->Item(0)->GetFirstChild();
  EXPECT_EQ(value->NextSibling(), nullptr);
  EXPECT_EQ(value->NodeValue(), Repeat("&x", kMillion));
}

// A derived reader creates every reference node and folds them once the element is complete.
TEST(Scale, MillionPredefinedReferencesFoldedAfterwards) {
  class TDerivedReader : public TXMLReader {};
  const std::string text = "<r>" + Repeat("&lt;x", kMillion) + "</r>";
  TDerivedReader reader;
  reader.ParseDocument(text.c_str(), "refs.xml");
  std::unique_ptr<TXMLDocument> document(reader.Document);
  const TDOMNode* folded = document->GetFirstChild()->GetFirstChild();
  EXPECT_EQ(folded->NextSibling(), nullptr);
  EXPECT_EQ(folded->NodeValue(), Repeat("<x", kMillion));
}

TEST(Scale, MillionOtherReferencesAndCharacterReferences) {
  auto document = ReadDocument("<r>" + Repeat("&e;t&#9;", kMillion) + "</r>");
  std::size_t references = 0;
  std::size_t texts = 0;
  for (const TDOMNode* c = document->GetFirstChild()->GetFirstChild(); c; c = c->NextSibling()) {
    (c->NodeType() == ENTITY_REFERENCE_NODE ? references : texts)++;
  }
  EXPECT_EQ(references, kMillion);
  EXPECT_EQ(texts, kMillion);
}

TEST(Scale, ManyAttributes) {
  const std::size_t n = kMillion / 10;
  std::string text = "<r";
  for (std::size_t i = 0; i < n; ++i)
    text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  text += " a0='last'/>";
  auto document = ReadDocument(text);
  const TDOMNamedNodeMap* map = document->GetFirstChild()->GetAttributes();
  ASSERT_EQ(map->Length(), static_cast<std::int32_t>(n));
  EXPECT_EQ(map->Item(0)->GetNodeValue(), "last");
  EXPECT_EQ(map->Item(static_cast<std::int32_t>(n - 1))->NodeName(), "a" + std::to_string(n - 1));

  auto same = ReadDocument("<r" + Repeat(" a='x'", n) + " a='y'/>");
  const TDOMNamedNodeMap* one = same->GetFirstChild()->GetAttributes();
  ASSERT_EQ(one->Length(), 1);
  EXPECT_EQ(one->Item(0)->GetNodeValue(), "y");
}

// Single dashes all through a long comment, and question marks all through a long PI.
TEST(Scale, LongCommentsAndProcessingInstructions) {
  auto document =
      ReadDocument("<!--" + Repeat("x-", kMillion) + "-><?p " + Repeat("?x", kMillion) + "?><r/>");
  const TDOMNode* comment = document->GetFirstChild();
  ASSERT_EQ(comment->NodeType(), COMMENT_NODE);
  EXPECT_EQ(comment->NodeValue().size(), 2 * kMillion - 1);
  EXPECT_EQ(comment->NextSibling()->NodeName(), "r");
}

// Inputs of several MiB, at that size under the sanitizers too: a document read from one
// starts with chunks that helper threads fault in ahead. Its tree may turn out tiny (one long
// comment), large (many elements), or be thrown away by an error at the start, whose document
// is destroyed while those chunks are still being faulted in.
TEST(Scale, LargeInputsStartWithChunksAhead) {
  const std::size_t size = std::size_t{6} << 20;
  auto comment = ReadDocument("<!--" + std::string(size, 'c') + "--><r/>");
  EXPECT_EQ(comment->GetFirstChild()->NodeValue(), std::string(size, 'c'));
  const std::size_t count = size / 8;
  auto many = ReadDocument("<r>" + Repeat("<e>x</e>", count) + "</r>");
  std::size_t seen = 0;
  for (const TDOMNode* e = many->GetFirstChild()->GetFirstChild(); e; e = e->NextSibling()) {
    if (e->NodeName() == "e" && e->GetFirstChild() && e->GetFirstChild()->NodeValue() == "x")
      ++seen;
  }
  EXPECT_EQ(seen, count);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Outcome(Kind::Document, "<r></f>" + std::string(size, ' '), "early.xml"),
              "In early.xml (line 1 pos 7): Unmatching element end tag");
  }
}

TEST(Scale, ContentModelMillionDeep) {
  const std::string text =
      "<!ELEMENT e " + Repeat("(", kMillion) + "a" + Repeat(")*", kMillion) + "><!--ok-->";
  EXPECT_EQ(Outcome(Kind::DTD, text, "deep.dtd"), Crlf("| Document\n|   Comment \"ok\""));
  const std::string open = "<!ELEMENT e " + Repeat("(a,", kMillion);
  EXPECT_EQ(Outcome(Kind::DTD, open, "deep.dtd"),
            "In deep.dtd (line 1 pos " + std::to_string(12 + 3 * kMillion + 1) +
                "): Expected letter, \"_\" or \":\" for name, found \"" + std::string(1, '\0') +
                "\"");
}

// Lines and positions are 64-bit counts: past 2 GiB they do not wrap.
TEST(Scale, PositionsPastTwoGiB) {
  if (SmallTestRun()) GTEST_SKIP() << "needs 2 GiB of input, too much under the sanitizers";
  const std::size_t n = (std::size_t{1} << 31) + 5;
  std::unique_ptr<char[]> text(new char[n + 2]);
  text[n] = 'x';
  text[n + 1] = '\0';
  const struct {
    char filler;
    const char* message;
  } rows[] = {
      {' ', "In big.xml (line 1 pos 2147483654): Expected element"},
      {'\n', "In big.xml (line 2147483654 pos 1): Expected element"},
  };
  for (const auto& row : rows) {
    std::memset(text.get(), row.filler, n);
    TXMLReader reader;
    try {
      reader.ParseDocument(text.get(), "big.xml");
      ADD_FAILURE() << "no error";
    } catch (const EXMLReadError& e) {
      EXPECT_EQ(e.Message(), row.message);
    }
    delete reader.Document;
  }
}

}  // namespace
}  // namespace norvex::test
