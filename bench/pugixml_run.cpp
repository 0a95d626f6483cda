// SPDX-License-Identifier: MIT
// pugixml_run: the whole run of the norvex program done with pugixml, the anchor of the
// whole-run comparison. It loads FILE with load_file (the default options and comments), prints
// "Successfully parsed the document. Structure:", an empty line, one line per node in the
// format of norvex's dump and "test xmlwrite" to standard output through a 64 KiB buffer, then
// saves the tree into test.htm in the current directory, indented by two spaces.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "bench/pugixml_dump.h"

namespace {

// Standard output through a buffer of 64 KiB.
class TOut {
 public:
  ~TOut() { Flush(); }
  void Append(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof buffer_) Flush();
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  void Flush() {
    for (std::size_t done = 0; done < used_;) {
      const ssize_t n = ::write(STDOUT_FILENO, buffer_ + done, used_ - done);
      if (n <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }
  bool Failed() const noexcept { return failed_; }

 private:
  char buffer_[64 * 1024];
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pugixml_run FILE\n");
    return 2;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_file(argv[1], pugi::parse_default | pugi::parse_comments);
  if (!result) {
    std::fprintf(stderr, "%s: %s at offset %lld\n", argv[1], result.description(),
                 static_cast<long long>(result.offset));
    return 1;
  }
  bool failed;
  {
    TOut out;
    out.Append("Successfully parsed the document. Structure:\r\n\r\n");
    norvex::bench::AppendPugixmlDump(out, document);
    out.Append("test xmlwrite\r\n");
    out.Flush();
    failed = out.Failed();
  }
  if (failed) {
    std::fprintf(stderr, "pugixml_run: cannot write to standard output\n");
    return 1;
  }
  if (!document.save_file("test.htm", "  ", pugi::format_indent)) {
    std::fprintf(stderr, "pugixml_run: cannot write test.htm\n");
    return 1;
  }
  return 0;
}
