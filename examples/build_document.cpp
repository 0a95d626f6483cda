// SPDX-License-Identifier: MIT
// Builds a small document with the creation operations and writes it to a file.
//
//   build_document OUTPUT
#include <cstdio>
#include <memory>

#include <norvex/dom/dom.h>
#include <norvex/writer/writer.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: build_document OUTPUT\n");
    return 2;
  }
  try {
    // The document owns every node attached below it; nodes are attached as soon as they are
    // made, so nothing needs deleting by hand.
    auto document = std::make_unique<norvex::TXMLDocument>();
    document->XMLVersion = "1.0";
    document->AppendChild(document->CreateComment(" generated "));

    norvex::TDOMElement* catalog = document->CreateElement("catalog");
    document->AppendChild(catalog);
    const char* titles[] = {"Salt & Pepper", "<Untitled>"};
    int id = 1;
    for (const char* title : titles) {
      norvex::TDOMElement* book = document->CreateElement("book");
      catalog->AppendChild(book);
      norvex::TDOMAttr* attribute = document->CreateAttribute("id");
      attribute->SetNodeValue(std::to_string(id++));
      book->GetAttributes()->SetNamedItem(attribute);  // the element now owns the attribute
      norvex::TDOMElement* name = document->CreateElement("title");
      book->AppendChild(name);
      name->AppendChild(document->CreateTextNode(title));
    }
    norvex::WriteXMLToFile(document.get(), argv[1]);
  } catch (const norvex::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  return 0;
}
