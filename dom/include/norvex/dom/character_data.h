// SPDX-License-Identifier: MIT
#pragma once
// The character-data family: text, CDATA sections and comments, whose data is NodeValue.

#include <cstdint>
#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TDOMCharacterData : public TDOMNode {
 public:
  using TDOMNode::TDOMNode;

  // The number of bytes in the data (64-bit, so that no length wraps around).
  std::int64_t Length() const noexcept { return static_cast<std::int64_t>(value_.Size()); }
  void AppendData(std::string_view arg);
  // Puts ARG into the data at OFFSET. Raises EDOMIndexSize "CharacterData.InsertData" when
  // OFFSET is below 0 or above the length, leaving the data unchanged.
  void InsertData(std::int64_t offset, std::string_view arg);
  const char* ClassName() const noexcept override { return "TDOMCharacterData"; }
};

class NORVEX_API TDOMText : public TDOMCharacterData {
 public:
  explicit TDOMText(TDOMDocument* ownerDocument);
  explicit TDOMText(detail::TNodeStoreRef owner) noexcept : TDOMCharacterData(owner) {
    SetNodeType(TEXT_NODE);
    SetFixedName();
  }
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMText"; }
};

class NORVEX_API TDOMCDATASection : public TDOMText {
 public:
  explicit TDOMCDATASection(TDOMDocument* ownerDocument);
  explicit TDOMCDATASection(detail::TNodeStoreRef owner) noexcept : TDOMText(owner) {
    SetNodeType(CDATA_SECTION_NODE);
    SetFixedName();
  }
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMCDATASection"; }
};

class NORVEX_API TDOMComment : public TDOMCharacterData {
 public:
  explicit TDOMComment(TDOMDocument* ownerDocument);
  explicit TDOMComment(detail::TNodeStoreRef owner) noexcept : TDOMCharacterData(owner) {
    SetNodeType(COMMENT_NODE);
    SetFixedName();
  }
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMComment"; }
};

}  // namespace norvex
