// SPDX-License-Identifier: MIT
// pugixml_peak: parses FILE with pugixml's default options and exits, so that the whole-run
// comparison can read pugixml's peak resident memory for the same input (/usr/bin/time -v).
#include <cstdio>

#include <pugixml.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pugixml_peak FILE\n");
    return 2;
  }
  pugi::xml_document document;
  pugi::xml_parse_result result = document.load_file(argv[1]);
  if (!result) {
    std::fprintf(stderr, "%s: %s at offset %lld\n", argv[1], result.description(),
                 static_cast<long long>(result.offset));
    return 1;
  }
  return 0;
}
