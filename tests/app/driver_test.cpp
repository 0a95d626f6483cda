// The driver's pieces: the extension rule that picks the reader, the exception report, the
// rendering of code addresses and the program's own name.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "platform/text_sink.h"

namespace norvex::driver {
namespace {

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
  EXPECT_LT(value, reinterpret_cast<std::uintptr_t>(here));
  EXPECT_EQ(CodeAddressText(here), text);
  // Two places in one function are apart by their distance in the code.
  const void* there = CallerAddress();
  const std::uintptr_t other = std::strtoull(CodeAddressText(there).c_str() + 2, nullptr, 16);
  EXPECT_EQ(other - value,
            reinterpret_cast<std::uintptr_t>(there) - reinterpret_cast<std::uintptr_t>(here));
}

TEST(DriverAddress, OutsideAnyModuleIsAbsolute) {
  int onTheStack = 0;
  const std::string text = CodeAddressText(&onTheStack);
  EXPECT_EQ(std::strtoull(text.c_str() + 2, nullptr, 16),
            reinterpret_cast<std::uintptr_t>(&onTheStack));
  EXPECT_TRUE(IsHexAddress(text)) << text;
}

TEST(DriverProgramName, TheRealExecutableWithoutDirectory) {
  EXPECT_EQ(ProgramFileName("/some/where/else"), "driver_tests");
  EXPECT_EQ(ProgramFileName(nullptr), "driver_tests");
}

}  // namespace
}  // namespace norvex::driver
