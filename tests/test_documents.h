// SPDX-License-Identifier: MIT
#pragma once
// Documents for tests: one read from a text, and its root element.

#include <memory>
#include <string>

#include <norvex/dom/document.h>
#include <norvex/dom/node.h>
#include <norvex/reader/reader.h>

namespace norvex::test {

// TEXT read as an XML document (named "test.xml" in messages).
inline std::unique_ptr<TXMLDocument> ReadText(const std::string& text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "test.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

// The document's first element child, null without one.
inline TDOMNode* RootElement(TXMLDocument& document) {
  TDOMNode* node = document.GetFirstChild();
  while (node && node->NodeType() != ELEMENT_NODE) node = node->NextSibling();
  return node;
}

}  // namespace norvex::test
