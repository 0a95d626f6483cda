// SPDX-License-Identifier: MIT
// The writer's pass on a thread of its own: the file is created and written while the thread
// runs, and WriteTo gives the stub lines and the failures of a write straight into the file, in
// its order: a file that cannot be created fails before any line, a write that fails after the
// lines that came before the failing piece. A cancelled write leaves a prefix of the new file;
// a console that is the file itself keeps the file for WriteTo.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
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

long long FileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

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

// What a write gave: the file, the stub lines and the failure ("" or its class and message).
struct TOutcome {
  std::string File;
  std::string Lines;
  std::string Failure;
};

std::string FailureText(const Exception& e) {
  return std::string(e.ClassName()) + " " + e.Message();
}

// A write straight into the file, as WriteXMLToFile with the lines into a sink of their own.
TOutcome DirectWrite(TXMLDocument* doc, const std::string& path, unsigned threads) {
  TOutcome outcome;
  TStringSink lines;
  try {
    TFileStream stream(path, TFileStream::Mode::Create);
    WriteXML(doc, stream, lines, threads);
    stream.Close();
  } catch (const Exception& e) {
    outcome.Failure = FailureText(e);
  }
  outcome.File = FileText(path);
  outcome.Lines = lines.Text;
  return outcome;
}

TOutcome WriteBehindOf(TXMLDocument* doc, const std::string& path, unsigned threads) {
  TOutcome outcome;
  TStringSink lines;
  try {
    TWriteBehind writer(doc, path, threads);
    EXPECT_TRUE(writer.Early());
    writer.WriteTo(lines);
  } catch (const Exception& e) {
    outcome.Failure = FailureText(e);
  }
  outcome.File = FileText(path);
  outcome.Lines = lines.Text;
  return outcome;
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
      // whole, with the line of the instruction after the element after it.
      {60000, 300 * 1024, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.records << " records, a last text of " << row.lastText
                                    << " bytes, " << row.threads << " threads");
    const auto doc = Document(row.records, row.lastText);
    const TOutcome direct = DirectWrite(doc.get(), Path("direct.htm"), row.threads);
    const TOutcome behind = WriteBehindOf(doc.get(), Path("behind.htm"), row.threads);
    EXPECT_EQ(direct.Failure, "");
    EXPECT_EQ(behind.Failure, "");
    EXPECT_TRUE(behind.File == direct.File);
    EXPECT_EQ(behind.Lines, direct.Lines);
    EXPECT_NE(direct.Lines.find("WritePI\r\n"), std::string::npos);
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
    TWriteBehind writer(doc.get(), behind);
    writer.WriteTo(lines);
    EXPECT_TRUE(FileText(behind) == FileText(direct));
  }
}

TEST_F(WriteBehind, WritesTheFileWhileTheDumpRuns) {
  // An old file longer than the new one, with a tail of its own: the whole new file is there
  // before WriteTo is called, the old bytes gone.
  const auto doc = Document(TestScaled(800000));
  TStringSink expected;
  TStringSink expectedLines;
  WriteXML(doc.get(), expected, expectedLines);
  const std::string path = Path("test.htm");
  WriteFile(path, std::string(expected.Text.size() + 4096, 'o') + "OLD TAIL");
  TWriteBehind writer(doc.get(), path);
  ASSERT_TRUE(writer.Early());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FileSize(path) != static_cast<long long>(expected.Text.size()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(FileText(path) == expected.Text) << FileSize(path) << " bytes before WriteTo";
  TStringSink lines;
  writer.WriteTo(lines);
  EXPECT_TRUE(FileText(path) == expected.Text);
  EXPECT_EQ(lines.Text, expectedLines.Text);
}

// Sets the size limit of the files this process writes, with SIGXFSZ ignored so that a write
// past it fails (EFBIG) instead of killing the process; restores both at its end.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST_F(WriteBehind, AWriteCutShortFailsAfterTheLinesBeforeTheFailingPiece) {
  // Cut at the first piece, twice within the element and at the close: each cut comes after
  // more of the lines, the last after every one of them.
  const auto doc = Document(60000);
  const TOutcome whole = DirectWrite(doc.get(), Path("whole.htm"), 0);
  ASSERT_EQ(whole.Failure, "");
  ASSERT_GT(whole.File.size(), std::size_t{2 << 20});
  const rlim_t limits[] = {0, 700 * 1024, 1600 * 1024, whole.File.size() - 1};
  for (const unsigned threads : {0u, 3u}) {
    std::size_t linesBefore = 0;
    for (const rlim_t limit : limits) {
      SCOPED_TRACE(testing::Message() << "cut at " << limit << " bytes, " << threads << " threads");
      TOutcome direct;
      TOutcome behind;
      {
        const TFileSizeLimit cut(limit);
        direct = DirectWrite(doc.get(), Path("direct.htm"), threads);
        behind = WriteBehindOf(doc.get(), Path("behind.htm"), threads);
      }
      EXPECT_EQ(direct.Failure, "EWriteError Cannot write file " + Path("direct.htm"));
      EXPECT_EQ(behind.Failure, "EWriteError Cannot write file " + Path("behind.htm"));
      EXPECT_EQ(behind.File.size(), limit);
      EXPECT_TRUE(behind.File == direct.File);
      EXPECT_EQ(behind.Lines, direct.Lines);
      EXPECT_GT(behind.Lines.size(), linesBefore);
      linesBefore = behind.Lines.size();
    }
    EXPECT_EQ(linesBefore, whole.Lines.size());
  }
}

using WriteBehindDeathTest = WriteBehind;

TEST_F(WriteBehindDeathTest, AWritePastTheFileSizeLimitEndsTheRunInWriteTo) {
  // The signal of the limit, not ignored, ends the process only in WriteTo: after the dump (a
  // pause here), where a write straight into the file gets it. The file keeps the bytes up to
  // the limit.
  GTEST_FLAG_SET(death_test_style, "fast");  // forked here, into the same folder
  const auto doc = Document(60000);
  TStringSink expected;
  TStringSink lines;
  WriteXML(doc.get(), expected, lines);
  constexpr rlim_t kLimit = 300 * 1024;
  const std::string path = Path("test.htm");
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        TWriteBehind writer(doc.get(), path);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::fputs("the dump is through\n", stderr);
        TStringSink ended;
        writer.WriteTo(ended);
        std::fputs("WriteTo returned\n", stderr);
        std::exit(0);
      },
      testing::KilledBySignal(SIGXFSZ), "^the dump is through\n$");
  const std::string left = FileText(path);
  EXPECT_EQ(left.size(), kLimit);
  EXPECT_TRUE(expected.Text.compare(0, left.size(), left) == 0) << "not a prefix";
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
  TStringSink directLines;
  bool directFailed = false;
  try {
    TFileStream stream(direct, TFileStream::Mode::Create);
    WriteXML(doc.get(), stream, directLines);
  } catch (const std::runtime_error&) {
    directFailed = true;
  }
  ASSERT_TRUE(directFailed);
  const std::string behind = Path("behind.htm");
  TStringSink behindLines;
  TWriteBehind writer(doc.get(), behind);
  EXPECT_THROW(writer.WriteTo(behindLines), std::runtime_error);
  EXPECT_TRUE(FileText(behind) == FileText(direct));
  EXPECT_EQ(behindLines.Text, directLines.Text);
  EXPECT_NE(directLines.Text, "");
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

// An element whose children the writer waits for the first time it asks: it holds the write at
// that point until the test opens the gate, or for a third of a second.
std::atomic<bool> gGateReached{false};
std::atomic<bool> gGateOpen{false};

class TGateElement final : public TDOMElement {
 public:
  explicit TGateElement(TDOMDocument* owner) : TDOMElement(owner) { SetNodeName("gate"); }
  TDOMNode* GetFirstChild() const override {
    if (!gGateReached.exchange(true)) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (!gGateOpen.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return nullptr;
  }
};

TEST_F(WriteBehind, ACancelledWriteLeavesAPrefixOfTheNewFile) {
  // The write is held at the gate, with the pieces before it in the file, when it is cancelled
  // (by Cancel, or by the destructor as when the dump raises); it ends at the next piece. An
  // old file with a tail of its own was emptied.
  const auto doc = Document(60000);
  TDOMNode* root = doc->GetFirstChild()->NextSibling();
  TDOMNode* at = root->GetFirstChild();
  for (int i = 0; i < 20000; ++i) at = at->NextSibling();
  root->InsertBefore(new TGateElement(doc.get()), at);
  gGateOpen = true;
  TStringSink expected;
  TStringSink lines;
  WriteXML(doc.get(), expected, lines);
  const std::string path = Path("test.htm");
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "cancelled");
    WriteFile(path, std::string(expected.Text.size() + 4096, 'o') + "OLD TAIL");
    gGateReached = false;
    gGateOpen = false;
    {
      TWriteBehind writer(doc.get(), path);
      while (!gGateReached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!destroyed) {
        writer.Cancel();
        TStringSink after;
        EXPECT_THROW(writer.WriteTo(after), std::logic_error);
        EXPECT_EQ(after.Text, "");
      }
    }
    const std::string left = FileText(path);
    EXPECT_GE(left.size(), std::size_t{256 * 1024});
    EXPECT_LT(left.size() + 256 * 1024, expected.Text.size());
    EXPECT_TRUE(expected.Text.compare(0, left.size(), left) == 0) << "not a prefix";
  }
}

TEST_F(WriteBehind, AFileThatCannotBeCreatedFailsBeforeAnyLine) {
  const auto doc = Document(100);
  std::filesystem::create_directory(dir_ / "folder");
  for (const std::string& path : {Path("missing/test.htm"), Path("folder")}) {
    SCOPED_TRACE(path);
    TStringSink lines;
    TWriteBehind writer(doc.get(), path);
    try {
      writer.WriteTo(lines);
      ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + path);
    }
    EXPECT_EQ(lines.Text, "");
  }
}

TEST_F(WriteBehind, AConsoleThatIsTheFileKeepsTheFileForWriteTo) {
  // The dump goes into the file (standard output sent to test.htm): the file is emptied and
  // written only in WriteTo, after the dump's lines, with the lines of a direct write. A
  // console on another file, or none, does not hold the write back.
  const auto doc = Document(60000);
  const TOutcome direct = DirectWrite(doc.get(), Path("direct.htm"), 0);
  const std::string path = Path("test.htm");
  std::filesystem::create_symlink(path, Path("link.htm"));
  const struct {
    const char* console;  // the file the console descriptor writes into
    const char* name;     // the file written
    bool early;
  } rows[] = {
      {"test.htm", "test.htm", false},
      {"test.htm", "link.htm", false},  // the same file by another name
      {"other.htm", "test.htm", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.console << " as the console, " << row.name);
    std::filesystem::remove(path);
    const int console = ::open(Path(row.console).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(console, 0);
    ASSERT_EQ(::write(console, "the dump", 8), 8);
    TStringSink lines;
    {
      TWriteBehind writer(doc.get(), Path(row.name), 0, console);
      EXPECT_EQ(writer.Early(), row.early);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!row.early) {
        EXPECT_EQ(FileText(path), "the dump");
      }
      writer.WriteTo(lines);
    }
    ::close(console);
    EXPECT_TRUE(FileText(path) == direct.File);
    EXPECT_EQ(lines.Text, direct.Lines);
  }
}

TEST_F(WriteBehind, WriteToAfterTheWriteEndedRaises) {
  const auto doc = Document(10);
  TStringSink lines;
  TWriteBehind writer(doc.get(), Path("test.htm"));
  writer.WriteTo(lines);
  EXPECT_THROW(writer.WriteTo(lines), std::logic_error);
  EXPECT_EQ(lines.Text, "WritePI\r\nWritePI\r\nWritePI\r\n");
}

}  // namespace
}  // namespace norvex::driver
