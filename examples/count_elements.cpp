// SPDX-License-Identifier: MIT
// Reads an XML file and prints how many elements of each name it holds, by name.
//
//   count_elements FILE
#include <cstdint>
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

  // Every element of the document in document order; reading the list by index from 0 on
  // costs one step per element, however deep the tree is.
  std::map<std::string, long, std::less<>> counts;
  norvex::TDOMNodeList* elements = document->GetElementsByTagName("*");
  for (std::int32_t i = 0; i < elements->Length(); ++i) {
    ++counts[std::string(elements->Item(i)->NodeName())];
  }
  elements->Release();
  for (const auto& [name, count] : counts) {
    std::fwrite(name.data(), 1, name.size(), stdout);  // bytes, a NUL among them included
    std::printf(" %ld\n", count);
  }
  return 0;
}
