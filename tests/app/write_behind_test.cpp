// SPDX-License-Identifier: MIT
// The writer's pass on a thread of its own: the file and the stub lines must be those of a
// write straight into the file, each line coming when the same part of the file has been
// written; a cancelled write never opens the file; a file that cannot be created fails before
// any line.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <norvex/dom/document.h>
#include <norvex/dom/element.h>
#include <norvex/dom/processing_instruction.h>
#include <norvex/platform/exception.h>
#include <norvex/platform/file_stream.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "app/write_behind.h"
#include "tests/test_scale.h"

namespace norvex::driver {
namespace {

class WriteBehind : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norvex-write-behind-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records each line it is given (ended by CR LF, in one piece or several) with the size FILE
// has on disk when the line is complete.
class TLinesWithProgress final : public TTextSink {
 public:
  explicit TLinesWithProgress(std::string file) : file_(std::move(file)) {}
  void Write(std::string_view text) override {
    partial_.append(text);
    for (std::size_t end; (end = partial_.find("\r\n")) != std::string::npos;) {
      struct stat status {};
      const long long size = ::stat(file_.c_str(), &status) == 0 ? status.st_size : -1;
      Seen += std::to_string(size) + ":" + partial_.substr(0, end + 2);
      partial_.erase(0, end + 2);
    }
  }
  std::string Seen;

 private:
  std::string file_;
  std::string partial_;
};

// A document whose write takes many pieces, with processing instructions (a stub line each)
// spread through its element and before and after it. The reader keeps none, so they are
// added to the tree it read. With LASTTEXT, the element ends with an element holding a text of
// that many bytes.
std::unique_ptr<TXMLDocument> Document(int records, std::size_t lastText = 0) {
  std::string text = "<?xml version=\"1.0\"?><r>";
  for (int i = 0; i < records; ++i) {
    text += "<e id=\"" + std::to_string(i) + "\">some text &amp; more</e>";
  }
  if (lastText > 0) text += "<last>" + std::string(lastText, 'x') + "</last>";
  text += "</r>";
  TXMLDocument* read = nullptr;
  ReadXMLText(read, text, "doc.xml");
  std::unique_ptr<TXMLDocument> doc(read);
  TDOMNode* root = doc->GetFirstChild();
  doc->InsertBefore(doc->CreateProcessingInstruction("first", "one"), root);
  doc->AppendChild(doc->CreateProcessingInstruction("last", "one"));
  int i = 0;
  for (TDOMNode* e = root->GetFirstChild(); e; e = e->NextSibling(), ++i) {
    if (i % 5000 == 0) root->InsertBefore(doc->CreateProcessingInstruction("p", "x"), e);
  }
  return doc;
}

TEST_F(WriteBehind, GivesTheFileAndTheLinesOfAWriteStraightIntoTheFile) {
  const struct {
    int records;
    std::size_t lastText;
    unsigned threads;
  } rows[] = {
      {0, 0, 0},
      {10, 0, 0},
      {60000, 0, 0},
      // On threads, the last run of the element is longer than a piece and goes to the file
      // whole: the line of the instruction after the element comes after every byte, with no
      // piece left to come with.
      {60000, 300 * 1024, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.records << " records, a last text of " << row.lastText
                                    << " bytes, " << row.threads << " threads");
    const auto doc = Document(row.records, row.lastText);
    const std::string direct = Path("direct.htm");
    TLinesWithProgress directLines(direct);
    {
      TFileStream stream(direct, TFileStream::Mode::Create);
      WriteXML(doc.get(), stream, directLines, row.threads);
      stream.Close();
    }
    // A new file, so that its size on disk is what has been written of it (an old file is
    // written over in place and keeps its size until the end).
    const std::string behind = Path("behind.htm");
    std::filesystem::remove(behind);
    TLinesWithProgress behindLines(behind);
    TWriteBehind writer(doc.get(), TWriteBehind::DefaultHeldBytes(), row.threads);
    writer.WriteTo(behind, behindLines);

    EXPECT_EQ(FileText(behind), FileText(direct));
    EXPECT_EQ(behindLines.Seen, directLines.Seen);
    EXPECT_NE(directLines.Seen.find(":WritePI\r\n"), std::string::npos);
    if (row.lastText > 0) {
      const std::string afterAll = std::to_string(FileText(direct).size()) + ":WritePI\r\n";
      ASSERT_GE(directLines.Seen.size(), afterAll.size());
      EXPECT_EQ(directLines.Seen.substr(directLines.Seen.size() - afterAll.size()), afterAll);
    }
  }
}

// test.htm left by an earlier run, longer or shorter than the new one, holds exactly the new
// bytes afterwards.
TEST_F(WriteBehind, ReplacesAnOldFileExactly) {
  const std::string direct = Path("direct.htm");
  const std::string behind = Path("behind.htm");
  for (const int records : {60000, 10, 0, 20000}) {
    SCOPED_TRACE(records);
    const auto doc = Document(records);
    WriteXMLToFile(doc.get(), direct);
    TStringSink lines;
    TWriteBehind writer(doc.get());
    writer.WriteTo(behind, lines);
    EXPECT_TRUE(FileText(behind) == FileText(direct));
  }
}

TEST_F(WriteBehind, AWriterFarAheadOfTheDumpWaitsAndLosesNothing) {
  // More output than the write behind holds (about 30 MiB), and a dump that takes its time
  // before the file may be written.
  const auto doc = Document(TestScaled(800000));
  TStringSink expected;
  TStringSink expectedLines;
  WriteXML(doc.get(), expected, expectedLines);
  const std::string path = Path("test.htm");
  TStringSink lines;
  TWriteBehind writer(doc.get());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  writer.WriteTo(path, lines);
  EXPECT_EQ(FileText(path), expected.Text);
  EXPECT_EQ(lines.Text, expectedLines.Text);
}

TEST_F(WriteBehind, AWriterHeldToOnePieceAtATimeLosesNothing) {
  // The smallest bound: the writer waits for every piece to be taken, at every point of the
  // output, and a bound of nothing still lets one piece through.
  const auto doc = Document(60000);
  TStringSink expected;
  TStringSink expectedLines;
  WriteXML(doc.get(), expected, expectedLines);
  ASSERT_GT(expected.Text.size(), std::size_t{4 * 256 * 1024});
  for (const std::size_t bound : {std::size_t{0}, std::size_t{256 * 1024}}) {
    SCOPED_TRACE(bound);
    const std::string path = Path("test.htm");
    TStringSink lines;
    TWriteBehind writer(doc.get(), bound);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writer.WriteTo(path, lines);
    EXPECT_EQ(FileText(path), expected.Text);
    EXPECT_EQ(lines.Text, expectedLines.Text);
  }
}

// An element of a class of its own whose children cannot be listed: the writer fails there.
class TFailingElement final : public TDOMElement {
 public:
  explicit TFailingElement(TDOMDocument* owner) : TDOMElement(owner) { SetNodeName("failing"); }
  TDOMNode* GetFirstChild() const override { throw std::runtime_error("no children today"); }
};

TEST_F(WriteBehind, AWriteThatFailsLeavesTheFileAndTheLinesOfAWriteStraightIntoTheFile) {
  // What the writer wrote before the failure reaches the file, as the file stream's destructor
  // hands it on in a direct write, and the failure comes after the same lines.
  const auto doc = Document(20000);
  doc->GetFirstChild()->NextSibling()->AppendChild(new TFailingElement(doc.get()));
  const std::string direct = Path("direct.htm");
  TLinesWithProgress directLines(direct);
  bool directFailed = false;
  try {
    TFileStream stream(direct, TFileStream::Mode::Create);
    WriteXML(doc.get(), stream, directLines);
  } catch (const std::runtime_error&) {
    directFailed = true;
  }
  ASSERT_TRUE(directFailed);
  const std::string behind = Path("behind.htm");
  TLinesWithProgress behindLines(behind);
  TWriteBehind writer(doc.get());
  EXPECT_THROW(writer.WriteTo(behind, behindLines), std::runtime_error);
  EXPECT_EQ(FileText(behind), FileText(direct));
  EXPECT_EQ(behindLines.Seen, directLines.Seen);
  EXPECT_GT(FileText(direct).size(), std::size_t{256 * 1024});
}

TEST_F(WriteBehind, TheLinesMatchTheConsoleLinesOfWriteXMLToFile) {
  // The overload with a lines sink puts there exactly what the console would get.
  const auto doc = Document(20);
  TStringSink lines;
  TStringSink bytes;
  WriteXML(doc.get(), bytes, lines);
  EXPECT_EQ(lines.Text, "WritePI\r\nWritePI\r\nWritePI\r\n");
}

TEST_F(WriteBehind, ACancelledWriteNeverOpensTheFile) {
  // The second writer is cancelled while it waits with all it may hold written ahead.
  const auto doc = Document(TestScaled(800000));
  const std::string path = Path("test.htm");
  {
    TWriteBehind writer(doc.get());
    writer.Cancel();
  }
  {
    TWriteBehind writer(doc.get());  // ended by its destructor, as when the dump raises
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WriteBehind, AFileThatCannotBeCreatedFailsBeforeAnyLine) {
  const auto doc = Document(100);
  const std::string path = Path("missing/test.htm");
  TStringSink lines;
  TWriteBehind writer(doc.get());
  try {
    writer.WriteTo(path, lines);
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + path);
  }
  EXPECT_EQ(lines.Text, "");
}

}  // namespace
}  // namespace norvex::driver
