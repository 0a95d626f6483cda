// SPDX-License-Identifier: MIT
#pragma once
// TDOMAttr: an attribute whose value lives in its children, text nodes and entity references.

#include <cstdint>
#include <string>
#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TDOMAttr : public TDOMNode_WithChildren {
 public:
  explicit TDOMAttr(TDOMDocument* ownerDocument);
  explicit TDOMAttr(detail::TNodeStoreRef owner) noexcept : TDOMNode_WithChildren(owner) {
    SetNodeType(ATTRIBUTE_NODE);
  }

  // The value: the children's values in order, an entity reference child as "&name;".
  std::string GetNodeValue() const override;
  // Sets Specified and puts one new text node with VALUE in place of the first child.
  void SetNodeValue(std::string_view value) override;
  // Copies the name and Specified, and the children when DEEP; the copy is not in use.
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMAttr"; }

  // The name (NodeName).
  std::string_view GetName() const noexcept { return NodeName(); }
  // The value (GetNodeValue).
  std::string GetValue() const { return GetNodeValue(); }
  // Makes VALUE the whole value: SetNodeValue, and the children after the first go (they are
  // destroyed), so that GetValue gives VALUE.
  void SetValue(std::string_view value);
  // Specified.
  bool GetSpecified() const noexcept { return Specified; }

  bool Specified = false;

 private:
  friend struct detail::NodeAccess;
  // For an attribute the reader made: how far its value began from its name in the input, for
  // the record of the text node made of its held text (all ones: not known).
  std::uint32_t valueAt_ = 0xFFFFFFFF;

 public:
  // The map that holds the attribute; non-empty means the attribute is in use. A copy made by
  // an element's CloneNode is held by the copy's map.
  TDOMNamedNodeMap* OwnerMap = nullptr;
};

}  // namespace norvex
