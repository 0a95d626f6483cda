// SPDX-License-Identifier: MIT
#pragma once
// Documents filled through the creation operations, for the tests of the memory under them:
// COUNT elements named after their index, each with a text, under a new root; and the check
// that every one kept its name and text.

#include <string>

#include <norvex/dom/dom.h>

namespace norvex::test {

// Appends COUNT elements named after their index, each with a text, under a new root of DOC,
// enough of them to fill many chunks (an element and its text take about 200 bytes).
inline TDOMElement* FillElements(TXMLDocument& doc, int count) {
  TDOMElement* root = doc.CreateElement("root");
  doc.AppendChild(root);
  for (int i = 0; i < count; ++i) {
    TDOMElement* e = doc.CreateElement("element-" + std::to_string(i));
    e->AppendChild(doc.CreateTextNode("text of " + std::to_string(i)));
    root->AppendChild(e);
  }
  return root;
}

// The number of elements under ROOT whose name or text is not the one FillElements gave them,
// plus one when there is none at all.
inline int DamagedElements(const TDOMNode* root) {
  int damaged = 0;
  int i = 0;
  for (const TDOMNode* e = root ? root->GetFirstChild() : nullptr; e; e = e->NextSibling(), ++i) {
    const TDOMNode* text = e->GetFirstChild();
    if (e->NodeName() != "element-" + std::to_string(i) || !text ||
        text->GetNodeValue() != "text of " + std::to_string(i)) {
      ++damaged;
    }
  }
  return damaged + (i == 0 ? 1 : 0);
}

}  // namespace norvex::test
