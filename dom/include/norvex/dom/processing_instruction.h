// SPDX-License-Identifier: MIT
#pragma once
// TDOMProcessingInstruction: the target in NodeName, the data in NodeValue. Cannot be copied.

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

 protected:
  detail::TDOMString* NameField() noexcept override { return &name_; }

 private:
  detail::TDOMString name_;  // the target
};

}  // namespace norvex
