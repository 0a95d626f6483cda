// SPDX-License-Identifier: MIT
#pragma once
// TDOMElement: an element with its attribute map. The element owns the map and every node in
// it; destroying the element destroys its attributes and its children.

#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TDOMElement : public TDOMNode_WithChildren {
 public:
  explicit TDOMElement(TDOMDocument* ownerDocument);
  explicit TDOMElement(detail::TNodeStoreRef owner) noexcept
      : TDOMNode_WithChildren(owner), attributes_(detail::TNodeStoreRef{owner.store, false}) {
    SetNodeType(ELEMENT_NODE);
  }

  TDOMNamedNodeMap* GetAttributes() const override;
  // Copies the name and every attribute (deeply, whatever DEEP says), and the children when
  // DEEP. A part that cannot be copied raises EDOMNotSupported and nothing is handed out.
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMElement"; }

  TDOMNamedNodeMap& Attributes() noexcept { return attributes_; }
  const TDOMNamedNodeMap& Attributes() const noexcept { return attributes_; }

  ~TDOMElement() override;

 protected:
  void DetachOwned(TDOMNode*& list) noexcept override;

 private:
  mutable TDOMNamedNodeMap attributes_;
};

}  // namespace norvex
