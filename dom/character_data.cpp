// SPDX-License-Identifier: MIT
#include <norvex/dom/character_data.h>

#include <norvex/dom/document.h>
#include <norvex/dom/document_type.h>
#include <norvex/dom/entity.h>
#include <norvex/dom/processing_instruction.h>
#include "dom/node_access.h"

namespace norvex {

using detail::NodeAccess;

void TDOMCharacterData::AppendData(std::string_view arg) { value_.Append(arg); }

void TDOMCharacterData::InsertData(std::int64_t offset, std::string_view arg) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) > value_.Size()) {
    Raise<EDOMIndexSize>("CharacterData.InsertData");
  }
  value_.Insert(static_cast<std::size_t>(offset), arg);
}

namespace {
// A copy of SOURCE's data in a new node of class T owned by OWNER.
template <class T>
T* CopyData(const TDOMNode& source, TDOMDocument* owner) {
  T* copy = NodeAccess::New<T>(owner);
  try {
    NodeAccess::Value(copy).Assign(source.NodeValue());
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}
}  // namespace

TDOMText::TDOMText(TDOMDocument* ownerDocument) : TDOMCharacterData(ownerDocument) {
  SetNodeType(TEXT_NODE);
  name_.AssignBorrowed("#text");  // short: copied inline
}

TDOMNode* TDOMText::CloneNode(bool, TDOMDocument* cloneOwner) {
  return CopyData<TDOMText>(*this, cloneOwner);
}

TDOMCDATASection::TDOMCDATASection(TDOMDocument* ownerDocument) : TDOMText(ownerDocument) {
  SetNodeType(CDATA_SECTION_NODE);
  name_.AssignBorrowed("#cdata-section");  // short: copied inline
}

TDOMNode* TDOMCDATASection::CloneNode(bool, TDOMDocument* cloneOwner) {
  return CopyData<TDOMCDATASection>(*this, cloneOwner);
}

TDOMComment::TDOMComment(TDOMDocument* ownerDocument) : TDOMCharacterData(ownerDocument) {
  SetNodeType(COMMENT_NODE);
  name_.AssignBorrowed("#comment");  // short: copied inline
}

TDOMNode* TDOMComment::CloneNode(bool, TDOMDocument* cloneOwner) {
  return CopyData<TDOMComment>(*this, cloneOwner);
}

// ---- TDOMDocumentType ----

TDOMDocumentType::TDOMDocumentType(TDOMDocument* ownerDocument) : TDOMNode(ownerDocument) {
  SetNodeType(DOCUMENT_TYPE_NODE);
}

TDOMDocumentType::~TDOMDocumentType() {
  // However the node goes (removed, replaced, with an ancestor), its document must not keep
  // naming it as its DocType.
  if (TDOMDocument* document = OwnerDocument(); document && document->docType_ == this) {
    document->docType_ = nullptr;
  }
  TDOMNode* list = nullptr;
  TDOMDocumentType::DetachOwned(list);
  DestroyList(list);
}

void TDOMDocumentType::DetachOwned(TDOMNode*& list) noexcept {
  if (!entities_) return;
  for (TDOMNode* entity : entities_->items_) NodeAccess::Chain(entity, list);
  delete entities_;
  entities_ = nullptr;
}

void TDOMDocumentType::SetEntities(TDOMNamedNodeMap* map) noexcept {
  TDOMNode* list = nullptr;
  if (entities_ != map) DetachOwned(list);
  entities_ = map;
  DestroyList(list);
}

TDOMNode* TDOMDocumentType::CloneNode(bool, TDOMDocument* cloneOwner) {
  auto* copy = NodeAccess::New<TDOMDocumentType>(cloneOwner);
  try {
    copy->name_.Assign(NodeName());
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

// ---- TDOMEntity, TDOMEntityReference, TDOMProcessingInstruction ----

TDOMEntity::TDOMEntity(TDOMDocument* ownerDocument) : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_NODE);
}

TDOMEntityReference::TDOMEntityReference(TDOMDocument* ownerDocument)
    : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ENTITY_REFERENCE_NODE);
}

TDOMProcessingInstruction::TDOMProcessingInstruction(TDOMDocument* ownerDocument)
    : TDOMNode(ownerDocument) {
  SetNodeType(PROCESSING_INSTRUCTION_NODE);
}

}  // namespace norvex
