// SPDX-License-Identifier: MIT
// Hostile inputs: very deep, very wide, very long, truncated and mutated documents. Each must
// end with a sound tree or a reader error, never a crash; results are checked by outcome.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "fuzz/tree_check.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

// Most tests here build a text in memory, parse it through Read and then walk the tree or compare
// the exact error message. The exhaustive tests on one small text go through ExpectTreeOrReport,
// which accepts either outcome but checks each closely. The last two tests run the built program
// in a child process through RunProgram and compare what it printed and wrote. Large sizes pass
// through Scaled, and the expected values are computed from the scaled number, so a reduced run
// checks just as exactly.
std::size_t Scaled(std::size_t n) { return TestScaled(n); }

// The caller owns the tree. When ReadXMLText throws, no owner is built and the exception passes
// through, which the tests of failing inputs rely on; NAME then shows up in the message, as in "In
// t.xml".
std::unique_ptr<TXMLDocument> Read(const std::string& text, const char* name = "t.xml") {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, name);
  return std::unique_ptr<TXMLDocument>(document);
}

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string s;
  s.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) s.append(piece);
  return s;
}

// Parses "<prefix>(line <n> pos <n>): <description>"; false when MESSAGE has another shape.
bool ParseReport(const std::string& message, std::string_view prefix, unsigned long& line,
                 unsigned long& pos) {
  // A message shorter than the prefix fails here too, so the pointer handed to sscanf below stays
  // within the string.
  if (message.compare(0, prefix.size(), prefix) != 0) return false;
  char tail[3] = {};
  int used = 0;
  if (std::sscanf(message.c_str() + prefix.size(), "(line %lu pos %lu%2c%n", &line, &pos, tail,
                  &used) != 3) {
    return false;
  }
  return tail[0] == ')' && tail[1] == ':' && message.size() > prefix.size() + used + 1 &&
         message[prefix.size() + used] == ' ';
}

// True when TEXT is "0x" or nothing followed by one or more hexadecimal digits.
bool IsHexAddress(std::string_view text) {
  // A bare "0x" leaves nothing behind and is refused by the test for emptiness.
  if (text.substr(0, 2) == "0x") text.remove_prefix(2);
  return !text.empty() &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Reads TEXT and expects either a sound tree or an EXMLReadError naming NAME with a line and
// position inside the text.
void ExpectTreeOrReport(const std::string& text) {
  // An exception of another type is not caught and so fails the test. The ASSERT macros leave only
  // this function, so a caller that loops has to ask HasFatalFailure itself.
  TXMLDocument* document = nullptr;
  try {
    ReadXMLText(document, text, "m.xml");
  } catch (const EXMLReadError& e) {
    // A failed read must not hand out a tree, since nobody here would own it.
    ASSERT_EQ(document, nullptr);
    unsigned long line = 0, pos = 0;
    ASSERT_TRUE(ParseReport(e.Message(), "In m.xml ", line, pos)) << e.Message();
    EXPECT_GE(line, 1u);
    EXPECT_LE(line, text.size() + 1);
    EXPECT_GE(pos, 1u);
    EXPECT_LE(pos, text.size() + 1);
    return;
  }
  ASSERT_NE(document, nullptr);
  std::unique_ptr<TXMLDocument> owner(document);
  fuzz::CheckTree(document);
  TStringSink dump;
  DumpNode(document, "| ", dump);
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the whole dump.
  EXPECT_EQ(dump.Text.rfind("| Document\r\n", 0), 0u);
  TStringSink written;
  WriteXML(document, written);
  EXPECT_EQ(written.Text.rfind("<?xml version=\"", 0), 0u);
}

TEST(Hostile, MillionDeepDocumentReads) {
  const std::size_t depth = Scaled(1000000);
  const auto document = Read(Repeat("<e>", depth) + Repeat("</e>", depth));
  std::size_t levels = 0;
  const TDOMNode* node = document->GetFirstChild();
  const TDOMNode* last = nullptr;
  while (node) {
    ASSERT_EQ(node->NodeName(), "e");
    ASSERT_EQ(node->NextSibling(), nullptr);
    ++levels;
    last = node;
    node = node->GetFirstChild();
  }
  EXPECT_EQ(levels, depth);
  EXPECT_FALSE(last->HasChildNodes());
}

TEST(Hostile, MillionDeepDocumentFailingAtTheEnd) {
  const std::size_t depth = Scaled(1000000);
  try {
    Read(Repeat("<e>", depth));
    FAIL() << "an unclosed document was accepted";
  } catch (const EXMLReadError& e) {
    // Each "<e>" takes three bytes, so the end of the text is at 3 * depth + 1: two elements fill
    // positions 1 to 6 and the error is at 7.
    EXPECT_EQ(e.Message(), "In t.xml (line 1 pos " + std::to_string(3 * depth + 1) +
                               "): Expected \"</\", found \"\"");
  }
}

TEST(Hostile, MillionSiblings) {
  const std::size_t count = Scaled(1000000);
  const auto document = Read("<r>" + Repeat("<c/>", count) + "</r>");
  const TDOMNode* root = document->GetFirstChild();
  std::size_t n = 0;
  for (const TDOMNode* c = root->GetFirstChild(); c; c = c->NextSibling()) ++n;
  EXPECT_EQ(n, count);
  TStringSink dump;
  DumpNode(document.get(), "| ", dump);
  // Every child gives a line of the same length, so the total size shows a missing or extra line
  // without building the expected text.
  EXPECT_EQ(dump.Text.size(), std::string("| Document\r\n|   Element \"r\"\r\n").size() +
                                  count * std::string("|     Element \"c\"\r\n").size());
}

TEST(Hostile, TwoHundredThousandDistinctAttributes) {
  const std::size_t count = Scaled(200000);
  std::string text = "<r";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text.append(" a").append(n).append("=\"").append(n).append("\"");
  }
  text += "/>";
  const auto document = Read(text);
  const TDOMNamedNodeMap* map = document->GetFirstChild()->GetAttributes();
  ASSERT_EQ(static_cast<std::size_t>(map->Length()), count);
  // Samples a hundred or so entries: 200000 attributes give a step of 2000. The count must be at
  // least 100, as a smaller one makes the step zero. Item is expected to follow document order.
  for (std::size_t i = 0; i < count; i += count / 100) {
    const std::string name = std::string("a").append(std::to_string(i));
    EXPECT_EQ(map->Item(static_cast<std::int32_t>(i))->NodeName(), name);
    EXPECT_EQ(map->Item(static_cast<std::int32_t>(i))->GetNodeValue(), std::to_string(i));
  }
}

TEST(Hostile, TwoHundredThousandAttributesOfOneName) {
  const std::size_t count = Scaled(200000);
  std::string text = "<r";
  for (std::size_t i = 0; i < count; ++i)
    text.append(" a=\"").append(std::to_string(i)).append("\"");
  text += "/>";
  const auto document = Read(text);
  const TDOMNamedNodeMap* map = document->GetFirstChild()->GetAttributes();
  ASSERT_EQ(map->Length(), 1);
  // A repeated name is no error: one entry remains and the last value wins, "199999" for 200000
  // attributes.
  EXPECT_EQ(map->Item(0)->GetNodeValue(), std::to_string(count - 1));
}

TEST(Hostile, MillionConsecutivePredefinedReferences) {
  const std::size_t count = Scaled(1000000);
  const auto document = Read("<r>" + Repeat("&lt;", count) + "</r>");
  const TDOMNode* text = document->GetFirstChild()->GetFirstChild();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->NodeType(), TEXT_NODE);
  // The references must merge into a single text node, not one node for each.
  EXPECT_EQ(text->NextSibling(), nullptr);
  EXPECT_EQ(text->NodeValue(), std::string(count, '<'));
}

TEST(Hostile, HundredMegabyteComment) {
  const std::size_t size = Scaled(100u << 20);
  const std::string body(size, 'x');
  const auto document = Read("<r><!--" + body + "--></r>");
  const TDOMNode* comment = document->GetFirstChild()->GetFirstChild();
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->NodeType(), COMMENT_NODE);
  EXPECT_EQ(comment->NodeValue().size(), size);
  EXPECT_EQ(comment->NodeValue(), body);
}

TEST(Hostile, TextWithoutMarkup) {
  const std::string text(Scaled(10u << 20), 'a');
  try {
    Read(text);
    FAIL() << "text without an element was accepted";
  } catch (const EXMLReadError& e) {
    EXPECT_EQ(e.Message(), "In t.xml (line 1 pos 1): Expected element");
  }
}

// Holds a declaration, a DOCTYPE with an internal subset, both kinds of quotes, a comment,
// references, CDATA and a processing instruction, so that the loops below cut or damage each of
// them.
const std::string kSmall =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"p\" \"s\" [<!ENTITY e \"v&r;\"><!ATTLIST a b CDATA #IMPLIED>]>\n"
    "<a b=\"1&amp;2\" c='x'><!-- c --><b>t&lt;u&#65;</b><![CDATA[<z>]]><?p d?>&e;</a>\n";

TEST(Hostile, EveryTruncation) {
  for (std::size_t n = 0; n <= kSmall.size(); ++n) {
    SCOPED_TRACE(n);
    ExpectTreeOrReport(kSmall.substr(0, n));
  }
}

TEST(Hostile, NulAtEveryPosition) {
  for (std::size_t i = 0; i < kSmall.size(); ++i) {
    SCOPED_TRACE(i);
    std::string text = kSmall;
    text[i] = '\0';
    ExpectTreeOrReport(text);
  }
}

TEST(Hostile, EverySingleByteMutation) {
  const std::size_t step = SmallTestRun() ? 7 : 1;
  for (std::size_t i = 0; i < kSmall.size(); ++i) {
    for (std::size_t b = 0; b < 256; b += step) {
      std::string text = kSmall;
      text[i] = static_cast<char>(b);
      ExpectTreeOrReport(text);
      // Stops at the first fatal failure and names the mutation, which no SCOPED_TRACE does here.
      if (HasFatalFailure()) {
        ADD_FAILURE() << "position " << i << " byte " << b;
        return;
      }
    }
  }
}

// ---- The whole program ----

struct RunResult {
  // Stays -1 when the shell did not exit normally.
  int status = -1;
  std::string out;
  std::string file;
  bool fileExists = false;
};

// A file that cannot be opened reads as empty, hence the separate fileExists. Binary mode keeps
// each "\r\n" as written.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunResult RunProgram(const std::string& inputName, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("norvex-hostile-" + std::to_string(::getpid()) + "-" + inputName);
  // Both program tests use the same input name and so the same directory within one process;
  // leftovers such as an old test.htm would falsify fileExists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the input is complete before the
  // program starts.
  std::ofstream(dir / inputName, std::ios::binary) << input;
  // Running inside the directory puts test.htm there and keeps the path out of error messages. The
  // program's path must still resolve after the cd, and no name may contain a single quote.
  const std::string command =
      "cd '" + dir.string() + "' && '" NORVEX_PROGRAM "' '" + inputName + "' > stdout.txt";
  RunResult r;
  const int rc = std::system(command.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = Slurp(dir / "stdout.txt");
  r.fileExists = std::filesystem::exists(dir / "test.htm");
  if (r.fileExists) r.file = Slurp(dir / "test.htm");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(HostileProgram, DepthTenThousand) {
  const std::size_t kDepth = Scaled(10000);
  const RunResult r = RunProgram("deep.xml", Repeat("<e>", kDepth) + "x" + Repeat("</e>", kDepth));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 500);
  std::string out = "Successfully parsed the document. Structure:\r\n\r\n| Document\r\n";
  std::string file = "<?xml version=\"1.0\"?>\n";
  std::string indent = "|   ";
  // Indentation grows by two spaces a level, so the output grows with the square of the depth:
  // about 100 MB here for ten thousand levels.
  for (std::size_t i = 0; i < kDepth; ++i) {
    out += indent + "Element \"e\"\r\n";
    indent += "  ";
  }
  out += indent + "Text \"x\"\r\ntest xmlwrite\r\n";
  // Each element holds only an element until the innermost, which holds the text.
  for (std::size_t i = 0; i < kDepth - 1; ++i) file += std::string(2 * i, ' ') + "<e>\n";
  file += std::string(2 * (kDepth - 1), ' ') + "<e>x</e>\n";
  // Counts down from kDepth - 2 to 0 without the unsigned index wrapping inside the body. For a
  // depth of 3 the closing tags are indented by 2 and then 0 spaces.
  for (std::size_t i = kDepth - 1; i-- > 0;) file += std::string(2 * i, ' ') + "</e>\n";
  // Comparing inside EXPECT_TRUE keeps a failure from printing both huge strings.
  EXPECT_TRUE(r.out == out) << "standard output differs";
  EXPECT_TRUE(r.file == file) << "test.htm differs";
}

TEST(HostileProgram, MillionDeepFailingAtTheEnd) {
  const std::size_t depth = Scaled(1000000);
  const RunResult r = RunProgram("deep.xml", Repeat("<e>", depth));
  EXPECT_EQ(r.status, 1);
  const std::string_view head = "Exception EXMLReadError in module norvex at ";
  const auto lineEnd = r.out.find("\r\n");
  ASSERT_NE(lineEnd, std::string::npos) << r.out;
  ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  // The head holds no line break, so once it has matched, lineEnd is at least its length. The full
  // stop demanded here rules out an empty rest, and the length computed below cannot wrap.
  ASSERT_EQ(r.out[lineEnd - 1], '.') << r.out;
  EXPECT_TRUE(IsHexAddress(std::string_view(r.out).substr(head.size(), lineEnd - 1 - head.size())))
      << r.out;
  EXPECT_EQ(r.out.substr(lineEnd + 2), "In deep.xml (line 1 pos " + std::to_string(3 * depth + 1) +
                                           "): Expected \"</\", found \"\".");
  EXPECT_FALSE(r.fileExists);
}

}  // namespace
}  // namespace norvex
