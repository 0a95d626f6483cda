// SPDX-License-Identifier: MIT
#pragma once
// The character-data family: text, CDATA sections and comments, whose data is NodeValue.

#include <cstdint>
#include <string>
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

  // The data (NodeValue), copied.
  std::string GetData() const { return std::string(NodeValue()); }
  // Makes ARG the data.
  void SetData(std::string_view arg) { SetNodeValue(arg); }
  // COUNT bytes of the data from OFFSET on (to the end when fewer are left). Raises
  // EDOMIndexSize "CharacterData.SubstringData" when OFFSET is below 0 or above the length or
  // COUNT is below 0.
  std::string SubstringData(std::int64_t offset, std::int64_t count) const;
  // Removes COUNT bytes from OFFSET on (to the end when fewer are left). Raises EDOMIndexSize
  // "CharacterData.DeleteData" as SubstringData does, leaving the data unchanged.
  void DeleteData(std::int64_t offset, std::int64_t count);
  // Puts ARG in place of COUNT bytes from OFFSET on (to the end when fewer are left). Raises
  // EDOMIndexSize "CharacterData.ReplaceData" as SubstringData does, leaving the data unchanged.
  void ReplaceData(std::int64_t offset, std::int64_t count, std::string_view arg);
  const char* ClassName() const noexcept override { return "TDOMCharacterData"; }

 private:
  // The bytes from OFFSET on, COUNT of them at most; raises EDOMIndexSize with CONTEXT outside.
  std::string_view Range(std::int64_t offset, std::int64_t count, const char* context) const;
  // Puts ARG in place of Range(OFFSET, COUNT, CONTEXT).
  void Splice(std::int64_t offset, std::int64_t count, std::string_view arg, const char* context);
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

  // Cuts the data at OFFSET: this node keeps the bytes before it, and a new node of the same
  // kind (a text, or a CDATA section for one) gets the rest; when this node has a parent, the
  // new node follows it there, else it stands nowhere and belongs to the caller. Returns the
  // new node. Raises EDOMIndexSize "Text.SplitText" when OFFSET is below 0 or above the
  // length, changing nothing.
  TDOMText* SplitText(std::int64_t offset);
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
