// SPDX-License-Identifier: MIT
// Reads an XML file and prints how many elements of each name it holds, by name.
//
//   count_elements FILE
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: count_elements FILE\n");
    return 2;
  }
  norvex::TXMLDocument* raw = nullptr;
  try {
    norvex::ReadXMLFile(raw, argv[1]);
  } catch (const norvex::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  const std::unique_ptr<norvex::TXMLDocument> document(raw);  // the caller owns the document

  // Walk the tree in document order; the walker needs no recursion and no stack, however deep
  // the tree is.
  std::map<std::string, long, std::less<>> counts;
  for (norvex::TDOMConstTreeWalker walk(document.get()); walk.Current(); walk.Next()) {
    const norvex::TDOMNode* node = walk.Current();
    if (node->NodeType() == norvex::ELEMENT_NODE) ++counts[std::string(node->NodeName())];
  }
  for (const auto& [name, count] : counts) {
    std::fwrite(name.data(), 1, name.size(), stdout);  // bytes, a NUL among them included
    std::printf(" %ld\n", count);
  }
  return 0;
}
