// SPDX-License-Identifier: MIT
#pragma once
// TDOMProcessingInstruction: the target in NodeName, the data in NodeValue.

#include <string>
#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TDOMProcessingInstruction : public TDOMNode {
 public:
  explicit TDOMProcessingInstruction(TDOMDocument* ownerDocument);
  explicit TDOMProcessingInstruction(detail::TNodeStoreRef owner) noexcept : TDOMNode(owner) {
    SetNodeType(PROCESSING_INSTRUCTION_NODE);
  }
  ~TDOMProcessingInstruction() override { name_.Clear(); }  // while the store surely lives
  const char* ClassName() const noexcept override { return "TDOMProcessingInstruction"; }

  // The target (NodeName), and the data (NodeValue) with its change.
  std::string_view GetTarget() const noexcept { return NodeName(); }
  std::string GetData() const { return std::string(NodeValue()); }
  void SetData(std::string_view data) { SetNodeValue(data); }

  // A new processing instruction with the same target and data.
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;

 protected:
  detail::TDOMString* NameField() noexcept override { return &name_; }

 private:
  detail::TDOMString name_;  // the target
};

}  // namespace norvex
