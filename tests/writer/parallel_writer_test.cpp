// SPDX-License-Identifier: MIT
// The writer on several threads: the same bytes as the writer on one, each stub line after the
// same bytes, whatever the shape of the subtree, where the runs are cut and how many threads
// make them; failures come out after the same bytes, and the threads end.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <norvex/dom/dom.h>
#include <norvex/platform/buffered_sink.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "tests/test_documents.h"
#include "tests/test_scale.h"
#include "writer/writer_core.h"

namespace norvex::writer {
namespace {

using test::ReadText;
using test::RootElement;

// Takes every byte at once (it has no block), so that at each stub line it holds exactly the
// bytes written before it.
class TImmediateSink final : public TBufferedSink {
 public:
  TImmediateSink() : TBufferedSink(0) {}
  std::string Text;

 private:
  void Drain(std::string_view bytes) override { Text.append(bytes); }
};

// The stub lines, each with the number of bytes its write had made before it.
class TLineTrace final : public TTextSink {
 public:
  explicit TLineTrace(const TImmediateSink& bytes) : bytes_(bytes) {}
  void Write(std::string_view text) override {
    Lines += std::to_string(bytes_.Text.size()) + ":" + std::string(text);
  }
  std::string Lines;

 private:
  const TImmediateSink& bytes_;
};

// Where two outputs part, with some bytes of each from a little before.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i > 80 ? i - 80 : 0;
  return "\n--- at " + std::to_string(i) + ":\n" + a.substr(from, 160) + "\n--- expected:\n" +
         b.substr(from, 160);
}

struct TWritten {
  std::string Bytes;
  std::string Lines;
  bool Failed = false;
};

// ELEMENT written on a binding of its own whose indentation and text-content flag are INDENT
// and INTEXT, on one thread (THREADS 0) or with THREADS and runs of about RUNBYTES.
TWritten Write(const TDOMNode* element, unsigned threads, std::size_t runBytes,
               std::string_view indent = "", bool inText = false) {
  TWritten written;
  TImmediateSink sink;
  TLineTrace lines(sink);
  {
    TOutputBinding binding(sink);
    binding.SetStubLines(&lines);
    binding.State().Indent = indent;
    binding.State().InTextContent = inText;
    try {
      if (threads == 0) {
        WriteElement(element);
      } else {
        WriteElementInParallel(element, threads, runBytes);
      }
      // The state after the element is the one before it, as the writer on one thread leaves it.
      EXPECT_EQ(binding.State().Indent, indent);
      EXPECT_EQ(binding.State().InTextContent, inText);
    } catch (const std::runtime_error&) {
      written.Failed = true;
    }
    binding.Finish();
  }
  written.Bytes = sink.Text;
  written.Lines = lines.Lines;
  return written;
}

std::string Records(std::size_t count) {
  std::string text = "<list>\n";
  for (std::size_t i = 0; i < count; ++i) {
    text += "  <item id=\"" + std::to_string(i) + "\" q='a\"b&amp;c'>text &lt; " +
            std::to_string(i) + "</item>\n";
    if (i % 50 == 0) text += "  <empty/><!-- note --><![CDATA[raw <data>]]>\n";
  }
  return text + "</list>\n";
}

// Text content that begins at different depths: elements that hold only elements, elements
// whose first child is a text, and elements whose text comes after an element.
std::string Mixed(std::size_t count) {
  std::string text = "<book>";
  for (std::size_t i = 0; i < count; ++i) {
    text += "<chapter n=\"" + std::to_string(i) + "\"><title>T</title>";
    text += "<p>Words <b>bold <i>both</i></b> and<!-- c --><![CDATA[cd]]> end</p>";
    text += "<p><em>first</em> then text <br/> more</p><list><li>x</li><li/></list>";
    text += "</chapter>\n";
  }
  return text + "</book>";
}

std::string Nested(std::size_t depth, std::size_t width) {
  std::string text = "<root>";
  for (std::size_t w = 0; w < width; ++w) {
    for (std::size_t d = 0; d < depth; ++d) {
      text += (d % 7 == 3) ? "<n>text" : "<n a=\"1\">";
    }
    text += "<leaf/>";
    for (std::size_t d = 0; d < depth; ++d) text += "</n>";
  }
  return text + "</root>";
}

// Processing instructions (a stub line each) spread through the tree the reader made, which
// keeps none of its own.
void AddInstructions(TXMLDocument& document) {
  std::size_t i = 0;
  std::vector<TDOMNode*> elements;
  for (TDOMTreeWalker walk(RootElement(document)); walk.Current(); walk.Next()) {
    if (walk.Current()->NodeType() == ELEMENT_NODE && i++ % 37 == 0) {
      elements.push_back(walk.Current());
    }
  }
  for (TDOMNode* element : elements) {
    element->AppendChild(document.CreateProcessingInstruction("pi", "x"));
  }
}

TEST(ParallelWriter, SameBytesAndLinesAsTheWriterOnOneThread) {
  struct Row {
    const char* name;
    std::string text;
    bool instructions;
  };
  const Row rows[] = {
      {"records", Records(1500), false},         {"records with instructions", Records(1500), true},
      {"mixed content", Mixed(150), true},       {"deep chains", Nested(120, 12), true},
      {"one deep chain", Nested(800, 1), false}, {"one element", "<only/>", false},
  };
  for (const Row& row : rows) {
    const auto document = ReadText(row.text);
    if (row.instructions) AddInstructions(*document);
    const TDOMNode* root = RootElement(*document);
    const TWritten expected = Write(root, 0, 0);
    if (row.instructions) {
      EXPECT_NE(expected.Lines.find(":WritePI"), std::string::npos) << row.name;
    }
    for (const unsigned threads : {1u, 2u, 4u}) {
      for (const std::size_t runBytes :
           {std::size_t{1}, std::size_t{300}, std::size_t{20000}, kParallelRunBytes}) {
        SCOPED_TRACE(testing::Message() << row.name << ", " << threads << " threads, runs of "
                                        << runBytes << " bytes");
        const TWritten written = Write(root, threads, runBytes);
        EXPECT_TRUE(written.Bytes == expected.Bytes)
            << written.Bytes.size() << " bytes, " << expected.Bytes.size() << " expected"
            << FirstDifference(written.Bytes, expected.Bytes);
        EXPECT_EQ(written.Lines, expected.Lines);
      }
    }
  }
}

TEST(ParallelWriter, FromAnyIndentationAndInTextContent) {
  // The element written as a child of another at some depth, inside text content or not.
  const auto document = ReadText(Mixed(40));
  const TDOMNode* root = RootElement(*document);
  for (const bool inText : {false, true}) {
    const TWritten expected = Write(root, 0, 0, "      ", inText);
    const TWritten written = Write(root, 3, 200, "      ", inText);
    EXPECT_TRUE(written.Bytes == expected.Bytes) << inText;
  }
}

TEST(ParallelWriter, TheWholeDocumentThroughWriteXML) {
  // More than two runs of the default size, so that the threads take part.
  const auto document = ReadText("<?xml version=\"1.0\"?><!-- c -->\n" + Records(20000));
  AddInstructions(*document);
  document->AppendChild(document->CreateComment("after"));
  TImmediateSink oneBytes;
  TLineTrace oneLines(oneBytes);
  WriteXML(document.get(), oneBytes, oneLines);
  for (const unsigned threads : {0u, 3u}) {
    TImmediateSink bytes;
    TLineTrace lines(bytes);
    WriteXML(document.get(), bytes, lines, threads);
    EXPECT_TRUE(bytes.Text == oneBytes.Text) << threads;
    EXPECT_EQ(lines.Lines, oneLines.Lines) << threads;
  }
  EXPECT_GT(oneBytes.Text.size(), 3 * kParallelRunBytes);
}

// An element of a class of its own whose children cannot be listed.
class TFailingElement final : public TDOMElement {
 public:
  explicit TFailingElement(TDOMDocument* owner) : TDOMElement(owner) { SetNodeName("failing"); }
  TDOMNode* GetFirstChild() const override { throw std::runtime_error("no children today"); }
};

TEST(ParallelWriter, AFailureComesOutAfterTheSameBytes) {
  const auto document = ReadText(Records(3000));
  TDOMNode* root = RootElement(*document);
  // In the middle of the subtree, found by the cut and by the run that reaches it.
  TDOMNode* middle = root->GetFirstChild();
  for (int i = 0; i < 2000 && middle->NextSibling(); ++i) middle = middle->NextSibling();
  middle->AppendChild(new TFailingElement(document.get()));
  const TWritten expected = Write(root, 0, 0);
  ASSERT_TRUE(expected.Failed);
  for (const unsigned threads : {1u, 4u}) {
    const TWritten written = Write(root, threads, 500);
    EXPECT_TRUE(written.Failed);
    EXPECT_TRUE(written.Bytes == expected.Bytes)
        << written.Bytes.size() << " bytes, " << expected.Bytes.size() << " expected";
  }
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

TEST(ParallelWriter, AFailureWhileCuttingTheRunsComesOut) {
  const auto document = ReadText(Records(3000));
  TDOMNode* middle = RootElement(*document)->GetFirstChild();
  for (int i = 0; i < 2000 && middle->NextSibling(); ++i) middle = middle->NextSibling();
  auto* text = new TValueFailingOnce(document.get(), "the text that fails");
  middle->AppendChild(text);
  const TWritten expected = Write(RootElement(*document), 0, 0);
  ASSERT_FALSE(expected.Failed);
  const std::size_t before = expected.Bytes.find("the text that fails");
  ASSERT_NE(before, std::string::npos);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    text->Arm();
    const TWritten written = Write(RootElement(*document), threads, 500);
    // The failure, after the bytes before the text at least, as the write on one thread has
    // them.
    EXPECT_TRUE(written.Failed);
    EXPECT_GE(written.Bytes.size(), before);
    EXPECT_EQ(expected.Bytes.compare(0, written.Bytes.size(), written.Bytes), 0);
  }
}

// The same for a failure in the first runs, which are cut on the calling thread before any
// thread starts.
TEST(ParallelWriter, AFailureWhileCuttingTheFirstRunsComesOutAfterTheBytesBeforeIt) {
  const auto document = ReadText(Records(3000));
  TDOMNode* second = RootElement(*document)->GetFirstChild()->NextSibling();
  auto* text = new TValueFailingOnce(document.get(), "the text that fails");
  second->AppendChild(text);
  const TWritten expected = Write(RootElement(*document), 0, 0);
  ASSERT_FALSE(expected.Failed);
  const std::size_t before = expected.Bytes.find("the text that fails");
  ASSERT_NE(before, std::string::npos);
  text->Arm();
  const TWritten written = Write(RootElement(*document), 4, 500);
  EXPECT_TRUE(written.Failed);
  EXPECT_GE(written.Bytes.size(), before);
  EXPECT_EQ(expected.Bytes.compare(0, written.Bytes.size(), written.Bytes), 0);
}

// Fails on the Nth piece it is handed.
class TFailingSink final : public TTextSink {
 public:
  explicit TFailingSink(int writes) : left_(writes) {}
  void Write(std::string_view) override {
    if (--left_ < 0) throw std::runtime_error("sink full");
  }

 private:
  int left_;
};

TEST(ParallelWriter, AFailingSinkEndsTheWrite) {
  const auto document = ReadText(Records(20000));
  for (const int writes : {0, 3}) {
    TFailingSink sink(writes);
    TStringSink lines;
    EXPECT_THROW(WriteXML(document.get(), sink, lines, 4), std::runtime_error);
  }
}

TEST(ParallelWriter, TenThousandLevelsDeep) {
  const auto document = ReadText(Nested(TestScaled(10000), 1));
  const TDOMNode* root = RootElement(*document);
  const TWritten expected = Write(root, 0, 0);
  const TWritten written = Write(root, 4, kParallelRunBytes);
  EXPECT_TRUE(written.Bytes == expected.Bytes);
}

}  // namespace
}  // namespace norvex::writer
