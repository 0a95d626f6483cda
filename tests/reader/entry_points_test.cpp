// SPDX-License-Identifier: MIT
// The entry points: files, streams and text in memory, the errors of opening, empty input,
// NUL bytes, pipes, and what the document result holds after success and after failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/reader/read_helpers.h"

namespace norvex::test {
namespace {

const std::string kFixtures = NORVEX_READER_FIXTURES;

// A fresh directory of this test process, removed at the end of the test.
class EntryPoints : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("norvex-reader-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
  }

  std::filesystem::path dir_;
};

using TReadFile = void (*)(TXMLDocument*&, std::string_view);

// The message of the exception FN raises for PATH, checking that the result was reset.
template <class E>
std::string FailureOf(TReadFile fn, const std::string& path) {
  TXMLDocument existing;
  TXMLDocument* document = &existing;
  try {
    fn(document, path);
  } catch (const E& e) {
    EXPECT_EQ(document, nullptr);
    return e.Message();
  }
  if (document != &existing) delete document;
  return "no exception";
}

std::string DumpOfFile(TReadFile fn, const std::string& path) {
  TXMLDocument* document = nullptr;
  fn(document, path);
  std::unique_ptr<TXMLDocument> owner(document);
  EXPECT_NE(document, nullptr);
  return document ? Dump(document) : "";
}

TEST_F(EntryPoints, ReadFixtureFiles) {
  EXPECT_EQ(DumpOfFile(ReadXMLFile, kFixtures + "/memo.xml"),
            Crlf("| Document\n|   Document type \"memo\"\n|   Element \"memo\", lang = \"en\"\n"
                 "|     Comment \" title \"\n|     Element \"to\"\n|       Text \"Hi\"\n"
                 "|     Element \"body\"\n|       Text \"data\""));
  EXPECT_EQ(DumpOfFile(ReadDTDFile, kFixtures + "/sample.dtd"),
            Crlf("| Document\n|   Comment \" people \"\n|   Comment \" end \""));
  // Lines end in CR LF in this file; only the line feeds count lines.
  const std::string crlf = kFixtures + "/crlf-error.xml";
  EXPECT_EQ(FailureOf<EXMLReadError>(ReadXMLFile, crlf),
            "In " + crlf + " (line 3 pos 6): Unmatching element end tag");
}

TEST_F(EntryPoints, FilesThatCannotBeOpened) {
  const std::string missing = (dir_ / "missing.xml").string();
  EXPECT_EQ(FailureOf<EFOpenError>(ReadXMLFile, missing), "Cannot open file " + missing);
  EXPECT_EQ(FailureOf<EFOpenError>(ReadDTDFile, missing), "Cannot open file " + missing);
  const std::string directory = dir_.string();
  EXPECT_EQ(FailureOf<EFOpenError>(ReadXMLFile, directory), "Cannot open file " + directory);
  EXPECT_EQ(FailureOf<EFOpenError>(ReadDTDFile, directory), "Cannot open file " + directory);
}

// An empty input is no document, but it is a DTD without declarations.
TEST_F(EntryPoints, EmptyFiles) {
  const std::string empty = Write("empty.xml", "");
  EXPECT_EQ(FailureOf<EXMLReadError>(ReadXMLFile, empty),
            "In " + empty + " (line 1 pos 1): Expected element");
  EXPECT_EQ(DumpOfFile(ReadDTDFile, empty), Crlf("| Document"));
}

TEST_F(EntryPoints, SyntaxErrorLeavesTheResultEmpty) {
  const std::string path = Write("bad.xml", "<a><b>text</a>");
  EXPECT_EQ(FailureOf<EXMLReadError>(ReadXMLFile, path),
            "In " + path + " (line 1 pos 14): Unmatching element end tag");
  const std::string dtd = Write("bad.dtd", "<!--c--><!ELEMENT e SOME>");
  EXPECT_EQ(FailureOf<EXMLReadError>(ReadDTDFile, dtd),
            "In " + dtd + " (line 1 pos 21): Invalid content specification");
}

// The text ends at the first NUL byte, in files as in memory.
TEST_F(EntryPoints, NulEndsTheInput) {
  const std::string path = Write("nul.xml", std::string("<a>x</a>\0<b>", 12));
  EXPECT_EQ(DumpOfFile(ReadXMLFile, path), Crlf("| Document\n|   Element \"a\"\n|     Text \"x\""));
  const std::string open = Write("open.xml", std::string("<a>x\0</a>", 9));
  EXPECT_EQ(FailureOf<EXMLReadError>(ReadXMLFile, open),
            "In " + open + " (line 1 pos 5): Expected \"</\", found \"\"");
  const std::string dtd = Write("nul.dtd", std::string("<!--a-->\0<!--b-->", 17));
  EXPECT_EQ(DumpOfFile(ReadDTDFile, dtd), Crlf("| Document\n|   Comment \"a\""));
}

// A pipe reports size 0; everything written into it is read all the same.
TEST_F(EntryPoints, FifoIsReadToItsEnd) {
  const std::string path = (dir_ / "pipe.xml").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string text = "<r>";
  for (int i = 0; i < 50000; ++i) text += "<e>" + std::to_string(i) + "</e>";
  text += "</r>";
  std::thread writer([&path, &text] {
    std::ofstream out(path, std::ios::binary);
    out << text;
  });
  TXMLDocument* document = nullptr;
  try {
    ReadXMLFile(document, path);
  } catch (...) {
    writer.join();
    throw;
  }
  writer.join();
  std::unique_ptr<TXMLDocument> owner(document);
  ASSERT_NE(document, nullptr);
  const TDOMNode* r = document->GetFirstChild();
  int count = 0;
  for (const TDOMNode* e = r->GetFirstChild(); e; e = e->NextSibling()) ++count;
  EXPECT_EQ(count, 50000);
  EXPECT_EQ(r->GetLastChild()->GetFirstChild()->NodeValue(), "49999");
}

// The stream entry points name the input as they are told, not as the file is called.
TEST_F(EntryPoints, StreamsUseTheGivenName) {
  const std::string path = Write("s.xml", "<a>\n<b/>\n</c>");
  TFileStream stream(path, TFileStream::Mode::OpenRead);
  TXMLDocument* document = nullptr;
  try {
    ReadXMLStream(document, stream, "given name");
    ADD_FAILURE() << "no error";
  } catch (const EXMLReadError& e) {
    EXPECT_EQ(e.Message(), "In given name (line 3 pos 4): Unmatching element end tag");
  }
  EXPECT_EQ(document, nullptr);

  const std::string dtd = Write("s.dtd", "<!--x-->");
  TFileStream dtdStream(dtd, TFileStream::Mode::OpenRead);
  ReadDTDStream(document, dtdStream, "other");
  std::unique_ptr<TXMLDocument> owner(document);
  EXPECT_EQ(Dump(document), Crlf("| Document\n|   Comment \"x\""));
}

// The document keeps what its nodes' strings point into: names and values stay valid after
// the input the caller gave is gone.
TEST(TextEntryPoints, DocumentOutlivesTheCallersText) {
  TXMLDocument* document = nullptr;
  {
    std::string text =
        "<element-with-a-long-name attribute-with-a-long-name='a value of some length'>"
        "a text of more than fifteen bytes<!--a comment of more than fifteen bytes-->"
        "</element-with-a-long-name>";
    ReadXMLText(document, text, "t.xml");
    text.assign(text.size(), 'X');
  }
  std::unique_ptr<TXMLDocument> owner(document);
  EXPECT_EQ(Dump(document), Crlf("| Document\n"
                                 "|   Element \"element-with-a-long-name\", "
                                 "attribute-with-a-long-name = \"a value of some length\"\n"
                                 "|     Text \"a text of more than fifteen bytes\"\n"
                                 "|     Comment \"a comment of more than fifteen bytes\""));
}

}  // namespace
}  // namespace norvex::test
