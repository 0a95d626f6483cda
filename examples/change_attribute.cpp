// SPDX-License-Identifier: MIT
// Reads an XML file, sets an attribute on every element of a given name, and writes the
// result to another file.
//
//   change_attribute INPUT OUTPUT ELEMENT ATTRIBUTE VALUE
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: change_attribute INPUT OUTPUT ELEMENT ATTRIBUTE VALUE\n");
    return 2;
  }
  try {
    norvex::TXMLDocument* raw = nullptr;
    norvex::ReadXMLFile(raw, argv[1]);
    const std::unique_ptr<norvex::TXMLDocument> document(raw);
    // The list is live and reads the tree as it is; setting attributes does not change which
    // elements it holds.
    norvex::TDOMNodeList* elements = document->GetElementsByTagName(argv[3]);
    const std::int32_t changed = elements->Length();
    for (std::int32_t i = 0; i < changed; ++i) {
      // SetAttribute replaces the value of an attribute of that name, in its place, or adds
      // the attribute at the end.
      static_cast<norvex::TDOMElement*>(elements->Item(i))->SetAttribute(argv[4], argv[5]);
    }
    elements->Release();
    norvex::WriteXMLToFile(document.get(), argv[2]);
    std::printf("changed %d element(s)\n", static_cast<int>(changed));
  } catch (const norvex::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  return 0;
}
