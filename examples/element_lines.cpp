// SPDX-License-Identifier: MIT
// Reads an XML file and prints every element, in document order, with the line and position
// where it was read, as "name line:pos". A program that checks a document's content can point
// at the element it finds wrong the same way.
//
//   element_lines FILE
#include <cstdio>
#include <memory>
#include <string_view>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: element_lines FILE\n");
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

  // Walk the tree in document order; the walker needs no recursion and no stack.
  for (norvex::TDOMConstTreeWalker walk(document.get()); walk.Current(); walk.Next()) {
    const norvex::TDOMNode* node = walk.Current();
    if (node->NodeType() != norvex::ELEMENT_NODE) continue;
    // Every element read from the file has a position; one added by the program would not.
    if (const auto position = norvex::SourcePosition(*node)) {
      // A name is bytes: written as they are, a NUL among them included.
      const std::string_view name = node->NodeName();
      std::fwrite(name.data(), 1, name.size(), stdout);
      std::printf(" %llu:%llu\n", static_cast<unsigned long long>(position->Line),
                  static_cast<unsigned long long>(position->Pos));
    }
  }
  return 0;
}
