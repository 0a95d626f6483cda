// SPDX-License-Identifier: MIT
#include <norvex/dom/processing_instruction.h>

namespace norvex {

// Sets the node type in the body, as the base constructor is passed only the owner.
TDOMProcessingInstruction::TDOMProcessingInstruction(TDOMDocument* ownerDocument)
    : TDOMNode(ownerDocument) {
  SetNodeType(PROCESSING_INSTRUCTION_NODE);
}

}  // namespace norvex
