// SPDX-License-Identifier: MIT
// The driver's pieces: the extension rule that picks the reader, the exception report, the
// rendering of code addresses and the program's own name.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <norvex/platform/exception.h>
#include <norvex/platform/text_sink.h>
#include "app/driver.h"

namespace norvex::driver {
namespace {

// The extension starts at the last dot and keeps its case; only the DTD check ignores case. A
// backslash or colon after that dot leaves no extension, but a forward slash does not end it, so
// "dir.dtd/file" gives ".dtd/file" and is no DTD. The byte \xc4 is 'D' (0x44) with the high bit
// set, so a case fold that masks bits would wrongly accept it.
TEST(DriverExtension, PicksTheReader) {
  struct Case {
    std::string_view name, extension;
    bool dtd;
  };
  const Case cases[] = {
      {"doc.dtd", ".dtd", true},
      {"DOC.DTD", ".DTD", true},
      {"a.DtD", ".DtD", true},
      {".dtd", ".dtd", true},
      {"dir/a.b.dtd", ".dtd", true},
      {"c:\\x\\a.dtd", ".dtd", true},
      {"doc.xml", ".xml", false},
      {"dtd", "", false},
      {"doc.", ".", false},
      {"", "", false},
      {"a.dtd.xml", ".xml", false},
      {"a.dtdx", ".dtdx", false},
      {"a.dt", ".dt", false},
      {"dir.dtd\\file", "", false},
      {"c.dtd:file", "", false},
      {"a.dtd:", "", false},
      {"dir.dtd/file", ".dtd/file", false},
      {"a.\xc4td", ".\xc4td", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
    EXPECT_EQ(IsDTDFileName(c.name), c.dtd) << c.name;
  }
}

// A full stop is added unless the message is empty or already ends with one, and no line break
// follows the second line. The message counts by length, not up to a NUL: the 4 bytes "nul\0"
// become 5.
TEST(DriverReport, TwoLines) {
  struct Case {
    std::string_view message, secondLine;
  };
  const Case cases[] = {
      {"Cannot open file x.xml", "Cannot open file x.xml."},
      {"In a.xml (line 1 pos 1): Expected element", "In a.xml (line 1 pos 1): Expected element."},
      {"ends with a dot.", "ends with a dot."},
      {"", ""},
      {"two\r\nlines", "two\r\nlines."},
      {std::string_view("nul\0", 4), std::string_view("nul\0.", 5)},
      {"..", ".."},
  };
  for (const Case& c : cases) {
    TStringSink out;
    WriteExceptionReport(out, "EFOpenError", "norvex", "0x1a2b", c.message);
    EXPECT_EQ(out.Text,
              "Exception EFOpenError in module norvex at 0x1a2b.\r\n" + std::string(c.secondLine))
        << c.message;
  }
}

bool IsHexAddress(const std::string& text) {
  if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return false;
  for (std::size_t i = 2; i < text.size(); ++i) {
    // The cast keeps isxdigit defined for bytes above 0x7f where char is signed. isupper sees only
    // characters that passed as hex digits; capitals are refused because addresses are written in
    // lower case.
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || std::isupper(text[i])) return false;
  }
  return text != "0x0";
}

TEST(DriverAddress, OffsetIntoTheModule) {
  const void* here = CallerAddress();
  ASSERT_NE(here, nullptr);
  const std::string text = CodeAddressText(here);
  EXPECT_TRUE(IsHexAddress(text)) << text;
  // An offset into this binary, not the absolute address of a relocated module.
  const std::uintptr_t value = std::strtoull(text.c_str() + 2, nullptr, 16);
  // This holds only when the module is loaded at a nonzero base, as a position-independent
  // executable is.
  EXPECT_LT(value, reinterpret_cast<std::uintptr_t>(here));
  EXPECT_EQ(CodeAddressText(here), text);
  // Two places in one function are apart by their distance in the code.
  const void* there = CallerAddress();
  const std::uintptr_t other = std::strtoull(CodeAddressText(there).c_str() + 2, nullptr, 16);
  // The load base cancels out: (there - base) - (here - base) equals there - here.
  EXPECT_EQ(other - value,
            reinterpret_cast<std::uintptr_t>(there) - reinterpret_cast<std::uintptr_t>(here));
}

TEST(DriverAddress, OutsideAnyModuleIsAbsolute) {
  // A local variable lies in no module's image, so there is no base to subtract and the full
  // address is expected.
  int onTheStack = 0;
  const std::string text = CodeAddressText(&onTheStack);
  EXPECT_EQ(std::strtoull(text.c_str() + 2, nullptr, 16),
            reinterpret_cast<std::uintptr_t>(&onTheStack));
  EXPECT_TRUE(IsHexAddress(text)) << text;
}

// What each body raises, and the report it must give (the address aside).
int RaisesOpenError(int, char**) { Raise<EFOpenError>("Cannot open file a.xml"); }
int ThrowsWithoutAddress(int, char**) { throw EWriteError("Cannot write file test.htm"); }
int ThrowsBadAlloc(int, char**) { throw std::bad_alloc(); }
int ThrowsLengthError(int, char**) {
  std::vector<char> v;
  // Asking for more than max_size() makes reserve throw std::length_error before it allocates, so
  // the return is not reached. The report must treat this like std::bad_alloc.
  v.reserve(v.max_size() + 1);
  return 0;
}
int ThrowsRuntimeError(int, char**) { throw std::runtime_error("boom"); }
int ThrowsInt(int, char**) { throw 7; }
// The result depends on argc, so it shows both that the arguments reach the body and that a
// nonzero status comes back unchanged.
int Succeeds(int argc, char**) { return argc == 3 ? 0 : 9; }

TEST(DriverRunReported, ReportsEveryKindOfException) {
  struct Case {
    int (*body)(int, char**);
    std::string firstLineStart, secondLine;
  };
  const Case cases[] = {
      {RaisesOpenError, "Exception EFOpenError in module prog at 0x", "Cannot open file a.xml."},
      {ThrowsWithoutAddress, "Exception EWriteError in module prog at 0x",
       "Cannot write file test.htm."},
      {ThrowsBadAlloc, "Exception EOutOfMemory in module prog at 0x", "Out of memory."},
      {ThrowsLengthError, "Exception EOutOfMemory in module prog at 0x", "Out of memory."},
      {ThrowsRuntimeError, "Exception Exception in module prog at 0x", "boom."},
      {ThrowsInt, "Exception Exception in module prog at 0x", ""},
  };
  // The address differs from build to build, so the first line is checked in parts: its fixed
  // start, its final full stop and the hex digits between them.
  for (const Case& c : cases) {
    TStringSink out;
    EXPECT_EQ(RunReported(c.body, 1, nullptr, out, "prog"), 1) << c.secondLine;
    const std::size_t lineEnd = out.Text.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos) << out.Text;
    const std::string firstLine = out.Text.substr(0, lineEnd);
    ASSERT_EQ(firstLine.compare(0, c.firstLineStart.size(), c.firstLineStart), 0) << firstLine;
    ASSERT_EQ(firstLine.back(), '.');
    // firstLineStart ends with "0x", so stepping back 2 keeps that prefix in the address. For
    // EOutOfMemory the start is 43 characters long: with address 0x1a2b the line has 48, and
    // substr(41, 6) drops just the full stop.
    const std::string address = firstLine.substr(
        c.firstLineStart.size() - 2, firstLine.size() - 1 - (c.firstLineStart.size() - 2));
    EXPECT_TRUE(IsHexAddress(address)) << firstLine;
    EXPECT_EQ(out.Text.substr(lineEnd + 2), c.secondLine);
  }
}

TEST(DriverRunReported, RaiseAddressIsTheRaisingSite) {
  // Two raises from two places give two different addresses; one place gives one address.
  auto addressOf = [](int (*body)(int, char**)) {
    TStringSink out;
    RunReported(body, 1, nullptr, out, "m");
    // Skips the 4 characters of " at "; the address then runs up to the full stop that closes the
    // first line.
    const std::size_t at = out.Text.find(" at ") + 4;
    return out.Text.substr(at, out.Text.find(".\r\n") - at);
  };
  EXPECT_EQ(addressOf(RaisesOpenError), addressOf(RaisesOpenError));
  EXPECT_NE(addressOf(RaisesOpenError), addressOf(ThrowsWithoutAddress));
}

TEST(DriverRunReported, PassesTheStatusThrough) {
  // Both runs share one sink, so the last check covers them together: a body that returns normally
  // writes no report, whatever its status.
  TStringSink out;
  EXPECT_EQ(RunReported(Succeeds, 3, nullptr, out, "m"), 0);
  EXPECT_EQ(RunReported(Succeeds, 1, nullptr, out, "m"), 9);
  EXPECT_EQ(out.Text, "");
}

TEST(DriverProgramName, TheRealExecutableWithoutDirectory) {
  // A misleading path and a null pointer give the same name, so the argument does not decide the
  // result here. The expected text is the name of this test binary and must change if the binary
  // is renamed.
  EXPECT_EQ(ProgramFileName("/some/where/else"), "driver_tests");
  EXPECT_EQ(ProgramFileName(nullptr), "driver_tests");
}

}  // namespace
}  // namespace norvex::driver
