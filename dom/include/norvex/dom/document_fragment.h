// SPDX-License-Identifier: MIT
#pragma once
// TDOMDocumentFragment: a node that holds children only to hand them over. AppendChild,
// InsertBefore and ReplaceChild given a fragment insert its children in order, and the
// fragment is left empty.

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TDOMDocumentFragment : public TDOMNode_WithChildren {
 public:
  // NodeType DOCUMENT_FRAGMENT_NODE, NodeName "#document-fragment".
  explicit TDOMDocumentFragment(TDOMDocument* ownerDocument);
  explicit TDOMDocumentFragment(detail::TNodeStoreRef owner) noexcept;

  // A new fragment, with copies of the children when DEEP.
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMDocumentFragment"; }
};

}  // namespace norvex
