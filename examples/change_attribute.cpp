// SPDX-License-Identifier: MIT
// Reads an XML file, sets an attribute on every element of a given name, and writes the
// result to another file.
//
//   change_attribute INPUT OUTPUT ELEMENT ATTRIBUTE VALUE
#include <cstdio>
#include <memory>
#include <string_view>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>

namespace {

// Gives ELEMENT the attribute NAME with VALUE, replacing an attribute of that name.
void SetAttribute(norvex::TDOMElement* element, std::string_view name, std::string_view value) {
  norvex::TDOMDocument* document = element->OwnerDocument();
  norvex::TDOMAttr* attribute = document->CreateAttribute(name);
  attribute->SetNodeValue(value);
  // SetNamedItem hands back the attribute it displaced; it belongs to us now.
  delete element->GetAttributes()->SetNamedItem(attribute);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: change_attribute INPUT OUTPUT ELEMENT ATTRIBUTE VALUE\n");
    return 2;
  }
  try {
    norvex::TXMLDocument* raw = nullptr;
    norvex::ReadXMLFile(raw, argv[1]);
    const std::unique_ptr<norvex::TXMLDocument> document(raw);
    const std::string_view elementName = argv[3];
    int changed = 0;
    // The walk may change the node it stands on, as long as it does not move or remove it.
    for (norvex::TDOMTreeWalker walk(document.get()); walk.Current(); walk.Next()) {
      norvex::TDOMNode* node = walk.Current();
      if (node->NodeType() == norvex::ELEMENT_NODE && node->NodeName() == elementName) {
        SetAttribute(static_cast<norvex::TDOMElement*>(node), argv[4], argv[5]);
        ++changed;
      }
    }
    norvex::WriteXMLToFile(document.get(), argv[2]);
    std::printf("changed %d element(s)\n", changed);
  } catch (const norvex::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  return 0;
}
