// SPDX-License-Identifier: MIT
#pragma once
// TDOMEntity, an entity with its identifiers, which cannot be copied, and
// TDOMEntityReference, a reference to an entity by name.

#include <string>
#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TDOMEntity : public TDOMNode_WithChildren {
 public:
  explicit TDOMEntity(TDOMDocument* ownerDocument);
  // Raises std::bad_alloc when the store cannot record the node (its identifiers live outside
  // the store).
  explicit TDOMEntity(detail::TNodeStoreRef owner);
  ~TDOMEntity() override;
  const char* ClassName() const noexcept override { return "TDOMEntity"; }

  std::string_view GetPublicId() const noexcept { return PublicID; }
  std::string_view GetSystemId() const noexcept { return SystemID; }
  std::string_view GetNotationName() const noexcept { return NotationName; }

  std::string PublicID;
  std::string SystemID;
  std::string NotationName;
};

class NORVEX_API TDOMEntityReference : public TDOMNode_WithChildren {
 public:
  explicit TDOMEntityReference(TDOMDocument* ownerDocument);
  explicit TDOMEntityReference(detail::TNodeStoreRef owner) noexcept
      : TDOMNode_WithChildren(owner) {
    SetNodeType(ENTITY_REFERENCE_NODE);
  }
  const char* ClassName() const noexcept override { return "TDOMEntityReference"; }
  // A new reference to the same entity, with copies of the children when DEEP.
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
};

}  // namespace norvex
