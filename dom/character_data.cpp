// SPDX-License-Identifier: MIT
#include <norvex/dom/character_data.h>

#include <algorithm>

#include <norvex/dom/document.h>
#include "dom/node_access.h"

namespace norvex {

using detail::NodeAccess;

// Edits the bytes held in value_ and builds the text, CDATA and comment nodes around them. Offsets
// and counts are bytes, not characters, and a bad one raises EDOMIndexSize before value_ is
// touched. Deleting and replacing both run through Splice, which gets its bounds from Range, as
// SubstringData does. Writes pass the store of the node being written, so that new bytes come from
// there, and clones share CopyData.
void TDOMCharacterData::AppendData(std::string_view arg) {
  value_.Append(arg, NodeAccess::StoreOf(*this));
}

void TDOMCharacterData::InsertData(std::int64_t offset, std::string_view arg) {
  // An offset equal to the size passes and inserts at the end.
  if (offset < 0 || static_cast<std::uint64_t>(offset) > value_.Size()) {
    Raise<EDOMIndexSize>("CharacterData.InsertData");
  }
  value_.Insert(static_cast<std::size_t>(offset), arg, NodeAccess::StoreOf(*this));
}

// The result is a view into value_, so it holds only until value_ is next changed.
std::string_view TDOMCharacterData::Range(std::int64_t offset, std::int64_t count,
                                          const char* context) const {
  const std::string_view data = value_.View();
  if (offset < 0 || count < 0 || static_cast<std::uint64_t>(offset) > data.size()) {
    Raise<EDOMIndexSize>(context);
  }
  // A count past the end is cut, not refused: for "hello", offset 3 and count 10, min gives 5 and
  // substr returns "lo".
  return data.substr(static_cast<std::size_t>(offset),
                     static_cast<std::size_t>(
                         std::min<std::uint64_t>(static_cast<std::uint64_t>(count), data.size())));
}

std::string TDOMCharacterData::SubstringData(std::int64_t offset, std::int64_t count) const {
  return std::string(Range(offset, count, "CharacterData.SubstringData"));
}

// A replacement by nothing; as in Range, a count past the end deletes up to the end.
void TDOMCharacterData::DeleteData(std::int64_t offset, std::int64_t count) {
  Splice(offset, count, {}, "CharacterData.DeleteData");
}

// ARG need not be as long as the part it replaces: "abcdef" with offset 2, count 3 and "X" becomes
// "abXf".
void TDOMCharacterData::ReplaceData(std::int64_t offset, std::int64_t count, std::string_view arg) {
  Splice(offset, count, arg, "CharacterData.ReplaceData");
}

void TDOMCharacterData::Splice(std::int64_t offset, std::int64_t count, std::string_view arg,
                               const char* context) {
  const std::string_view range = Range(offset, count, context);
  const std::string_view data = value_.View();
  // Put together apart: ARG may be a part of the data itself.
  std::string result;
  // Cannot go below zero, as the range lies within the data.
  result.reserve(data.size() - range.size() + arg.size());
  // Both views point into the same buffer, so the ends of the range mark where the head stops and
  // the tail starts.
  result.append(data.data(), range.data());
  result.append(arg);
  result.append(range.data() + range.size(), data.data() + data.size());
  value_.Assign(result, NodeAccess::StoreOf(*this));
}

namespace {
// A copy of SOURCE's data in a new node of class T owned by OWNER.
template <class T>
T* CopyData(const TDOMNode& source, TDOMDocument* owner) {
  T* copy = NodeAccess::New<T>(owner);
  try {
    // The store is the copy's own, not the source's: OWNER may be another document.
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

// The flag for a deep copy has no effect, as only the data is copied.
TDOMNode* TDOMText::CloneNode(bool, TDOMDocument* cloneOwner) {
  return CopyData<TDOMText>(*this, cloneOwner);
}

TDOMText* TDOMText::SplitText(std::int64_t offset) {
  const std::string_view data = value_.View();
  if (offset < 0 || static_cast<std::uint64_t>(offset) > data.size()) {
    Raise<EDOMIndexSize>("Text.SplitText");
  }
  // The second half keeps the kind of the first: a split CDATA section gives another CDATA
  // section.
  TDOMText* rest = NodeType() == CDATA_SECTION_NODE
                       ? NodeAccess::New<TDOMCDATASection>(OwnerDocument())
                       : NodeAccess::New<TDOMText>(OwnerDocument());
  try {
    NodeAccess::Value(rest).Assign(data.substr(static_cast<std::size_t>(offset)),
                                   NodeAccess::StoreOf(*rest));
    // Without a parent the new node stays unattached and is only returned.
    if (TDOMNode* parent = ParentNode()) parent->InsertBefore(rest, NextSibling());
  } catch (...) {
    // Once the parent has linked the node it belongs to the tree, so it is deleted only while it
    // has no parent.
    if (!rest->ParentNode()) delete rest;
    throw;
  }
  // Cut only now, because the tail was read from these same bytes. Splitting "hello world" at 5
  // leaves "hello" here and " world" in the new node.
  value_.Assign(value_.View().substr(0, static_cast<std::size_t>(offset)),
                NodeAccess::StoreOf(*this));
  return rest;
}

TDOMCDATASection::TDOMCDATASection(TDOMDocument* ownerDocument) : TDOMText(ownerDocument) {
  // The TDOMText constructor has already run and set TEXT_NODE, so type and name are set again.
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
