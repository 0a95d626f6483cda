// SPDX-License-Identifier: MIT
#include <norvex/dom/document.h>

#include <memory>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/document_fragment.h>
#include <norvex/dom/document_type.h>
#include <norvex/dom/element.h>
#include <norvex/dom/entity.h>
#include <norvex/dom/node_list.h>
#include <norvex/dom/processing_instruction.h>
#include "dom/node_access.h"

namespace norvex {

using detail::NodeAccess;

// Creates a document together with the store that its nodes and their strings live in, and takes
// both down again in a fixed order. The Create methods hand out nodes that stand in no tree yet;
// the caller has to insert them. TDOMDocument itself raises EDOMNotSupported for CDATA sections,
// processing instructions and entity references, which TXMLDocument does create. SetHTMLExternalID
// builds on the same calls to give an existing document type its identifiers.
TDOMDocument::TDOMDocument() : TDOMNode_WithChildren(nullptr) {
  ownStore_ = new detail::TNodeStore(this);  // holds the document's own reference
  // The base constructor was given no owner document to take a store from, so it is set by hand.
  store_ = ownStore_;
  SetNodeType(DOCUMENT_NODE);
  name_.AssignBorrowed("#document");  // short: copied inline
}

TDOMDocument::~TDOMDocument() {
  // True means that the nodes need no walk of their own; otherwise the children are unlinked and
  // destroyed one after another.
  if (ownStore_->DropTree()) {
    // Every node of the tree goes with the store's memory.
    NodeAccess::ForgetChildren(this);
    docType_ = nullptr;
  } else {
    // docType_ is still set here: the destructor of a document type compares it with itself and
    // clears it.
    TDOMNode* list = nullptr;
    TDOMNode_WithChildren::DetachOwned(list);
    DestroyList(list);
  }
  // The document's own strings go back while the store surely lives.
  name_.Clear();
  // An owned block is given back through the store named in its header, so this cannot wait until
  // after Release below.
  value_.Clear();
  // Nodes that were never attached keep the store alive until they are destroyed.
  ownStore_->DocumentGone();
  // The base destructor runs after this body, when the store may be gone, so the pointer is
  // cleared first.
  store_ = nullptr;
  ownStore_->Release();
}

// The name is stored as given, without a check that it is a valid tag name.
TDOMElement* TDOMDocument::CreateElement(std::string_view tagName) {
  auto* node = NodeAccess::New<TDOMElement>(this);
  NodeAccess::Name(node).Assign(tagName, ownStore_);
  return node;
}

// Raises whatever the data is; the TXMLDocument version makes the node.
TDOMCDATASection* TDOMDocument::CreateCDATASection(std::string_view) {
  Raise<EDOMNotSupported>("DOMDocument.CreateCDATASection");
}

TDOMProcessingInstruction* TDOMDocument::CreateProcessingInstruction(std::string_view,
                                                                     std::string_view) {
  Raise<EDOMNotSupported>("DOMDocument.CreateProcessingInstruction");
}

TDOMAttr* TDOMDocument::CreateAttribute(std::string_view name) {
  auto* node = NodeAccess::New<TDOMAttr>(this);
  NodeAccess::Name(node).Assign(name, ownStore_);
  return node;
}

TDOMEntityReference* TDOMDocument::CreateEntityReference(std::string_view) {
  Raise<EDOMNotSupported>("DOMDocument.CreateEntityReference");
}

TDOMText* TDOMDocument::CreateTextNode(std::string_view data) {
  auto* node = NodeAccess::New<TDOMText>(this);
  NodeAccess::Value(node).Assign(data, ownStore_);
  return node;
}

TDOMComment* TDOMDocument::CreateComment(std::string_view data) {
  auto* node = NodeAccess::New<TDOMComment>(this);
  NodeAccess::Value(node).Assign(data, ownStore_);
  return node;
}

TDOMEntity* TDOMDocument::CreateEntity(std::string_view name) {
  auto* node = NodeAccess::New<TDOMEntity>(this);
  NodeAccess::Name(node).Assign(name, ownStore_);
  return node;
}

TDOMDocumentFragment* TDOMDocument::CreateDocumentFragment() {
  return NodeAccess::New<TDOMDocumentFragment>(this);
}

// Looks at direct children only, passing over comments and a document type before the root; null
// when there is no element.
TDOMElement* TDOMDocument::GetDocumentElement() const {
  for (TDOMNode* child = FirstChild(); child; child = child->NextSibling()) {
    if (child->NodeType() == ELEMENT_NODE) return dynamic_cast<TDOMElement*>(child);
  }
  return nullptr;
}

TDOMNodeList* TDOMDocument::GetElementsByTagName(std::string_view name) const {
  // The list is built on a non-const root, hence the cast.
  return TDOMNodeList::Elements(const_cast<TDOMDocument*>(this), name);
}

TDOMImplementation* TDOMDocument::GetImplementation() noexcept {
  // One instance shared by all documents and made on the first call; callers must not delete it.
  static TDOMImplementation implementation;
  return &implementation;
}

// Only "XML" is known, in any ASCII case, so "xMl" matches. An empty version accepts any, "1.0"
// matches, and "2.0" does not.
bool TDOMImplementation::HasFeature(std::string_view feature,
                                    std::string_view version) const noexcept {
  constexpr std::string_view kXML = "XML";
  // Equal lengths also keep feature[i] in range in the loop below.
  if (feature.size() != kXML.size()) return false;
  for (std::size_t i = 0; i < kXML.size(); ++i) {
    const char c = feature[i];
    // Only a to z are raised: 'm' is 109, and 109 - 97 + 65 gives 77, 'M'.
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kXML[i]) return false;
  }
  return version.empty() || version == "1.0";
}

TDOMCDATASection* TXMLDocument::CreateCDATASection(std::string_view data) {
  auto* node = NodeAccess::New<TDOMCDATASection>(this);
  NodeAccess::Value(node).Assign(data, NodeAccess::StoreOf(*node));
  return node;
}

TDOMProcessingInstruction* TXMLDocument::CreateProcessingInstruction(std::string_view target,
                                                                     std::string_view data) {
  auto* node = NodeAccess::New<TDOMProcessingInstruction>(this);
  // The target is kept as the node's name and the data as its value.
  NodeAccess::Name(node).Assign(target, NodeAccess::StoreOf(*node));
  NodeAccess::Value(node).Assign(data, NodeAccess::StoreOf(*node));
  return node;
}

TDOMEntityReference* TXMLDocument::CreateEntityReference(std::string_view name) {
  auto* node = NodeAccess::New<TDOMEntityReference>(this);
  NodeAccess::Name(node).Assign(name, NodeAccess::StoreOf(*node));
  return node;
}

// Does nothing without a document type. Otherwise a new map with the single entity "xhtml" carries
// both identifiers, and SetEntities destroys any entities the type had before.
void SetHTMLExternalID(TDOMDocument* document, std::string_view name, std::string_view publicID,
                       std::string_view systemID) {
  if (!document || !document->DocType()) return;
  TDOMEntity* entity = document->CreateEntity("xhtml");
  auto map = std::make_unique<TDOMNamedNodeMap>(document);
  try {
    entity->PublicID.assign(publicID);
    entity->SystemID.assign(systemID);
    map->Add(entity);
  } catch (...) {
    // The map does not own its nodes until SetEntities succeeds, so the entity is deleted by hand.
    delete entity;
    throw;
  }
  TDOMDocumentType* docType = document->DocType();
  try {
    docType->SetEntities(map.get());
  } catch (...) {
    delete entity;  // the map holds it but does not own it
    throw;
  }
  // The document type owns the map from here on; keeping it in the unique_ptr as well would delete
  // it twice.
  map.release();
  // Renamed last, so a failure above leaves the old name.
  docType->SetNodeName(name);
}

}  // namespace norvex
