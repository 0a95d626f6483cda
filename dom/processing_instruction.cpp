// SPDX-License-Identifier: MIT
#include <norvex/dom/processing_instruction.h>

#include "dom/node_access.h"

namespace norvex {

// Makes processing instruction nodes and clones them by name and value alone, so the bool passed
// to CloneNode changes nothing.
TDOMProcessingInstruction::TDOMProcessingInstruction(TDOMDocument* ownerDocument)
    : TDOMNode(ownerDocument) {
  SetNodeType(PROCESSING_INSTRUCTION_NODE);
}

TDOMNode* TDOMProcessingInstruction::CloneNode(bool, TDOMDocument* cloneOwner) {
  auto* copy = detail::NodeAccess::New<TDOMProcessingInstruction>(cloneOwner);
  try {
    copy->name_.Assign(NodeName(), detail::NodeAccess::StoreOf(*copy));
    detail::NodeAccess::Value(copy).Assign(NodeValue(), detail::NodeAccess::StoreOf(*copy));
  } catch (...) {
    // The copy has not been returned yet, so no caller could free it when an Assign throws.
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex
