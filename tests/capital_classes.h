// SPDX-License-Identifier: MIT
#pragma once
// Node classes of a program's own whose GetNodeValue is not the text they hold (it is that text
// in capitals), for the tests that the dump, the writer and copying read values as
// GetNodeValue gives them, whatever the class.

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include <norvex/dom/dom.h>

namespace norvex::test {

// STORED in capitals.
std::string Capitals(std::string_view stored) {
  std::string value(stored);
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return value;
}

// An attribute whose value, as GetNodeValue gives it, is not the text it holds but that text
// in capitals, however it holds it; its copy is one of its class, given the same text.
class TCapitalAttr final : public TDOMAttr {
 public:
  explicit TCapitalAttr(TDOMDocument* owner) : TDOMAttr(owner) {}
  std::string GetNodeValue() const override { return Capitals(TDOMAttr::GetNodeValue()); }
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override {
    std::unique_ptr<TDOMNode> copy(new TCapitalAttr(cloneOwner));
    copy->SetNodeName(NodeName());
    if (deep) copy->SetNodeValue(TDOMAttr::GetNodeValue());
    return copy.release();
  }
  using TDOMAttr::CloneNode;
};

// The same for a text, a CDATA section or a comment (BASE).
template <class Base>
class TCapital final : public Base {
 public:
  TCapital(TDOMDocument* owner, std::string_view data) : Base(owner) { this->SetNodeValue(data); }
  std::string GetNodeValue() const override { return Capitals(this->NodeValue()); }
  TDOMNode* CloneNode(bool, TDOMDocument* cloneOwner) override {
    return new TCapital(cloneOwner, this->NodeValue());
  }
  using Base::CloneNode;
};

// A document of a program's own whose attributes are of its own class.
class TCapitalDocument : public TXMLDocument {
 public:
  TDOMAttr* CreateAttribute(std::string_view name) override {
    auto* attribute = new TCapitalAttr(this);
    attribute->SetNodeName(name);
    return attribute;
  }
};

// Appends to DOCUMENT an element with an attribute of the library's class and two of the
// document's, one holding its text as a value and one with a text child; returns it.
TDOMElement* AddCapitalElement(TCapitalDocument& document) {
  TDOMElement* e = document.CreateElement("e");
  document.AppendChild(e);
  TDOMAttr* plain = document.TXMLDocument::CreateAttribute("p");
  plain->SetNodeValue("plain");
  e->GetAttributes()->SetNamedItem(plain);
  // Given its value once in the map: SetNamedItem asks an attribute of a class of its own for
  // its children, and an attribute that holds its text as a value makes it a child then.
  TDOMAttr* held = document.CreateAttribute("c");
  e->GetAttributes()->SetNamedItem(held);
  held->SetNodeValue("quiet");
  TDOMAttr* parent = document.CreateAttribute("n");
  parent->AppendChild(document.CreateTextNode("loud & clear"));
  e->GetAttributes()->SetNamedItem(parent);
  return e;
}

}  // namespace norvex::test
