// SPDX-License-Identifier: MIT
#include <norvex/dom/character_data.h>

#include <norvex/dom/document.h>
#include "dom/node_access.h"

namespace norvex {

using detail::NodeAccess;

void TDOMCharacterData::AppendData(std::string_view arg) {
  value_.Append(arg, NodeAccess::StoreOf(*this));
}

void TDOMCharacterData::InsertData(std::int64_t offset, std::string_view arg) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) > value_.Size()) {
    Raise<EDOMIndexSize>("CharacterData.InsertData");
  }
  value_.Insert(static_cast<std::size_t>(offset), arg, NodeAccess::StoreOf(*this));
}

namespace {
// A copy of SOURCE's data in a new node of class T owned by OWNER.
template <class T>
T* CopyData(const TDOMNode& source, TDOMDocument* owner) {
  T* copy = NodeAccess::New<T>(owner);
  try {
    NodeAccess::Value(copy).Assign(source.NodeValue(), NodeAccess::StoreOf(*copy));
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}
}  // namespace

TDOMText::TDOMText(TDOMDocument* ownerDocument) : TDOMCharacterData(ownerDocument) {
  SetNodeType(TEXT_NODE);
  SetFixedName();
}

TDOMNode* TDOMText::CloneNode(bool, TDOMDocument* cloneOwner) {
  return CopyData<TDOMText>(*this, cloneOwner);
}

TDOMCDATASection::TDOMCDATASection(TDOMDocument* ownerDocument) : TDOMText(ownerDocument) {
  SetNodeType(CDATA_SECTION_NODE);
  SetFixedName();
}

TDOMNode* TDOMCDATASection::CloneNode(bool, TDOMDocument* cloneOwner) {
  return CopyData<TDOMCDATASection>(*this, cloneOwner);
}

TDOMComment::TDOMComment(TDOMDocument* ownerDocument) : TDOMCharacterData(ownerDocument) {
  SetNodeType(COMMENT_NODE);
  SetFixedName();
}

TDOMNode* TDOMComment::CloneNode(bool, TDOMDocument* cloneOwner) {
  return CopyData<TDOMComment>(*this, cloneOwner);
}

}  // namespace norvex
