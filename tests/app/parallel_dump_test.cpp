// SPDX-License-Identifier: MIT
// The program's dump on several threads: byte for byte DumpNode's, whatever the shape of the
// tree, the size of the runs and the number of threads; failures come out of it, and it ends.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/platform/text_sink.h>
#include <norvex/reader/reader.h>
#include "app/parallel_dump.h"
#include "tests/test_documents.h"
#include "tests/test_scale.h"

namespace norvex::driver {
namespace {

using test::ReadText;
using test::RootElement;

std::string Sequential(const TDOMNode* node) {
  TStringSink sink;
  DumpNode(node, "| ", sink);
  return sink.Text;
}

// Documents of the shapes that matter for cutting the dump into runs: long sibling lists,
// deep nesting (runs that begin and end at different depths), held texts and text nodes,
// attributes, references, comments, processing instructions and a document type.
std::string Records(std::size_t count) {
  std::string text = "<?xml version=\"1.0\"?>\n<!-- a list -->\n<list>\n";
  for (std::size_t i = 0; i < count; ++i) {
    text += "  <item id=\"" + std::to_string(i) + "\" kind=\"k&amp;" + std::to_string(i % 5) +
            "\">text " + std::to_string(i) + "</item>\n";
    if (i % 97 == 0) text += "  <?pi data?><!-- note -->\n";
  }
  return text + "</list>\n";
}

std::string Nested(std::size_t depth, std::size_t width) {
  std::string text = "<root>";
  for (std::size_t w = 0; w < width; ++w) {
    for (std::size_t d = 0; d < depth; ++d) text += "<n a=\"" + std::to_string(d) + "\">t";
    text += "<leaf/>";
    for (std::size_t d = 0; d < depth; ++d) text += "</n>";
  }
  return text + "</root>";
}

std::string Mixed(std::size_t paragraphs) {
  std::string text =
      "<!DOCTYPE book [<!ENTITY who \"someone\"><!ELEMENT book ANY>]>\n<book lang=\"en\">";
  for (std::size_t i = 0; i < paragraphs; ++i) {
    text += "<p>Words &lt;" + std::to_string(i) + "&gt; with <b>bold</b> and <i>it</i>" +
            " &amp; more <a href=\"x?a=1&amp;b=2\">link</a><![CDATA[raw]]> end.</p>\n";
  }
  return text + "</book>";
}

TEST(ParallelDump, SameBytesAsTheDump) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"records", Records(1200)},          {"deep chains", Nested(150, 10)},
      {"one deep chain", Nested(1000, 1)}, {"mixed content", Mixed(300)},
      {"one element", "<only/>"},
  };
  for (const Row& row : rows) {
    const auto document = ReadText(row.text);
    const std::string expected = Sequential(document.get());
    for (const unsigned threads : {1u, 2u, 4u}) {
      for (const std::size_t chunk :
           {std::size_t{1}, std::size_t{100}, std::size_t{5000}, kDefaultChunkBytes}) {
        SCOPED_TRACE(testing::Message()
                     << row.name << ", " << threads << " threads, runs of " << chunk << " bytes");
        TStringSink sink;
        DumpInParallel(document.get(), "| ", sink, threads, chunk);
        EXPECT_TRUE(sink.Text == expected)
            << sink.Text.size() << " bytes, " << expected.size() << " expected";
      }
    }
  }
}

TEST(ParallelDump, AfterTheNodesOfCompactFormsAreMade) {
  // Some attributes and texts read as nodes, the rest still compact: the lines stay the same.
  const auto document = ReadText(Records(2000));
  const std::string expected = Sequential(document.get());
  std::size_t i = 0;
  for (TDOMNode* item = RootElement(*document)->GetFirstChild(); item;
       item = item->NextSibling(), ++i) {
    if (i % 3 == 0 && item->GetAttributes()) item->GetAttributes()->Item(0);
    if (i % 5 == 0) item->GetFirstChild();
  }
  TStringSink sink;
  DumpInParallel(document.get(), "| ", sink, 3, 200);
  EXPECT_TRUE(sink.Text == expected);
}

TEST(ParallelDump, OtherStartsDumpOnTheCallingThread) {
  // A node with siblings (dumped with them), a node inside the tree, and no threads.
  const auto document = ReadText(Records(500));
  const TDOMNode* list = RootElement(*document);
  const TDOMNode* item = list->GetFirstChild();
  for (const TDOMNode* node : {item, list, static_cast<const TDOMNode*>(document.get())}) {
    for (const unsigned threads : {0u, 2u}) {
      TStringSink sink;
      DumpInParallel(node, "> ", sink, threads, 64);
      TStringSink expected;
      DumpNode(node, "> ", expected);
      EXPECT_TRUE(sink.Text == expected.Text);
    }
  }
}

// An element of a class of its own whose children cannot be listed.
class TFailingElement final : public TDOMElement {
 public:
  explicit TFailingElement(TDOMDocument* owner) : TDOMElement(owner) { SetNodeName("failing"); }
  TDOMNode* GetFirstChild() const override { throw std::runtime_error("no children today"); }
};

// Fails on the Nth write.
class TFailingSink final : public TTextSink {
 public:
  explicit TFailingSink(int writes) : left_(writes) {}
  void Write(std::string_view text) override {
    if (--left_ < 0) throw std::runtime_error("sink full");
    Text.append(text);
  }
  std::string Text;

 private:
  int left_;
};

TEST(ParallelDump, FailuresComeOutAndTheThreadsEnd) {
  const auto document = ReadText(Records(5000));
  const std::string expected = Sequential(document.get());
  // A sink that fails: what it took is the dump's beginning.
  for (const int writes : {0, 1, 7}) {
    TFailingSink sink(writes);
    EXPECT_THROW(DumpInParallel(document.get(), "| ", sink, 4, 1000), std::runtime_error);
    EXPECT_EQ(expected.compare(0, sink.Text.size(), sink.Text), 0);
  }
  // A node whose children cannot be listed, found while cutting the runs or while making one.
  RootElement(*document)->AppendChild(new TFailingElement(document.get()));
  TStringSink sink;
  EXPECT_THROW(DumpInParallel(document.get(), "| ", sink, 4, 1000), std::runtime_error);
}

// A text whose value cannot be had the first time it is asked for after Arm. The cut of the
// runs asks for every value before the run that holds it can begin, so that the failure is
// the cut's alone: the run that holds the text finds its value.
class TValueFailingOnce final : public TDOMText {
 public:
  TValueFailingOnce(TDOMDocument* owner, std::string_view data) : TDOMText(owner) {
    SetNodeValue(data);
  }
  std::string GetNodeValue() const override {
    if (armed_.exchange(false)) throw std::runtime_error("no value yet");
    return TDOMText::GetNodeValue();
  }
  void Arm() noexcept { armed_ = true; }

 private:
  mutable std::atomic<bool> armed_{false};
};

TEST(ParallelDump, AFailureWhileCuttingTheRunsComesOut) {
  const auto document = ReadText(Records(5000));
  TDOMNode* middle = RootElement(*document)->GetFirstChild();
  for (int i = 0; i < 3000 && middle->NextSibling(); ++i) middle = middle->NextSibling();
  auto* text = new TValueFailingOnce(document.get(), "the text that fails");
  middle->AppendChild(text);
  const std::string expected = Sequential(document.get());
  const std::size_t value = expected.find("the text that fails");
  ASSERT_NE(value, std::string::npos);
  const std::size_t before = expected.rfind("\r\n", value) + 2;  // the lines before the text's
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    text->Arm();
    TStringSink sink;
    EXPECT_THROW(DumpInParallel(document.get(), "| ", sink, threads, 1000), std::runtime_error);
    EXPECT_GE(sink.Text.size(), before);
    EXPECT_EQ(expected.compare(0, sink.Text.size(), sink.Text), 0);
  }
}

// The same for a failure in the first runs, which are cut on the calling thread before any
// thread starts: the lines before the text come out first, as in the dump on one thread.
TEST(ParallelDump, AFailureWhileCuttingTheFirstRunsComesOutAfterTheLinesBeforeIt) {
  const auto document = ReadText(Records(5000));
  TDOMNode* second = RootElement(*document)->GetFirstChild()->NextSibling();
  while (second->NodeType() != ELEMENT_NODE) second = second->NextSibling();
  auto* text = new TValueFailingOnce(document.get(), "the text that fails");
  second->AppendChild(text);
  const std::string expected = Sequential(document.get());
  const std::size_t value = expected.find("the text that fails");
  ASSERT_NE(value, std::string::npos);
  const std::size_t before = expected.rfind("\r\n", value) + 2;
  text->Arm();
  TStringSink sink;
  EXPECT_THROW(DumpInParallel(document.get(), "| ", sink, 4, 1000), std::runtime_error);
  EXPECT_GE(sink.Text.size(), before);
  EXPECT_EQ(expected.compare(0, sink.Text.size(), sink.Text), 0);
}

TEST(ParallelDump, TenThousandLevelsDeep) {
  // Runs that begin deep inside the tree; no recursion in the cutting or the runs.
  const std::size_t depth = TestScaled(10000);
  const auto document = ReadText(Nested(depth, 1));
  const std::string expected = Sequential(document.get());
  TStringSink sink;
  DumpInParallel(document.get(), "| ", sink, 4, kDefaultChunkBytes);
  EXPECT_TRUE(sink.Text == expected);
}

}  // namespace
}  // namespace norvex::driver
