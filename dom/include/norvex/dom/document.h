// SPDX-License-Identifier: MIT
#pragma once
// TDOMDocument, the root of a tree and the factory of its nodes, and TXMLDocument, which adds
// the facts of the XML declaration. Every node of a document is made by one of its creation
// operations, unattached; the caller owns it until it is attached. Destroying the document
// destroys every node attached below it.

#include <string>
#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class TDOMElement;
class TDOMAttr;
class TDOMText;
class TDOMComment;
class TDOMCDATASection;
class TDOMProcessingInstruction;
class TDOMEntity;
class TDOMEntityReference;
class TDOMDocumentType;
class TDOMDocumentFragment;
class TDOMNodeList;

namespace detail {
struct TTreeChanges;
}

// What the library implements: the XML module of DOM Level 1.
class NORVEX_API TDOMImplementation {
 public:
  // True for FEATURE "XML" (in any letter case) with VERSION "1.0" or empty.
  bool HasFeature(std::string_view feature, std::string_view version) const noexcept;
};

class NORVEX_API TDOMDocument : public TDOMNode_WithChildren {
 public:
  TDOMDocument();
  ~TDOMDocument() override;

  TDOMDocumentType* DocType() const noexcept { return docType_; }

  virtual TDOMElement* CreateElement(std::string_view tagName);
  // Raises EDOMNotSupported "DOMDocument.CreateCDATASection" (TXMLDocument supports it).
  virtual TDOMCDATASection* CreateCDATASection(std::string_view data);
  // Raises EDOMNotSupported "DOMDocument.CreateProcessingInstruction".
  virtual TDOMProcessingInstruction* CreateProcessingInstruction(std::string_view target,
                                                                 std::string_view data);
  virtual TDOMAttr* CreateAttribute(std::string_view name);
  // Raises EDOMNotSupported "DOMDocument.CreateEntityReference".
  virtual TDOMEntityReference* CreateEntityReference(std::string_view name);

  TDOMText* CreateTextNode(std::string_view data);
  TDOMComment* CreateComment(std::string_view data);
  TDOMEntity* CreateEntity(std::string_view name);
  // A new empty fragment: inserting it inserts its children.
  TDOMDocumentFragment* CreateDocumentFragment();

  // The first element child, the root element of the document (null when there is none).
  TDOMElement* GetDocumentElement() const;
  // A new list of every element of the document named NAME ("*": every element), in document
  // order; the caller holds its one reference (Release).
  TDOMNodeList* GetElementsByTagName(std::string_view name) const;
  // The one implementation object of the process.
  static TDOMImplementation* GetImplementation() noexcept;

  const char* ClassName() const noexcept override { return "TDOMDocument"; }

  // Documents are ordinary heap objects (or automatic ones), not store slots.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  // Pairs with the operator new above when a constructor fails (g++ rejects `new TXMLDocument`
  // under -Werror=mismatched-new-delete otherwise); `delete` still takes the destroying delete.
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  using TDOMNode::operator delete;

 protected:
  void SetDocTypeField(TDOMDocumentType* docType) noexcept { docType_ = docType; }

 private:
  friend struct detail::NodeAccess;
  friend class TDOMDocumentType;  // clears docType_ when that node is destroyed
  friend struct detail::TTreeChanges;

  TDOMDocumentType* docType_ = nullptr;
  detail::TNodeStore* ownStore_;
  // Changes to the trees of the document so far, for node lists (detail::TTreeChanges).
  std::uint64_t treeChanges_ = 0;
};

class NORVEX_API TXMLDocument : public TDOMDocument {
 public:
  TXMLDocument() = default;

  TDOMCDATASection* CreateCDATASection(std::string_view data) override;
  TDOMProcessingInstruction* CreateProcessingInstruction(std::string_view target,
                                                         std::string_view data) override;
  TDOMEntityReference* CreateEntityReference(std::string_view name) override;
  const char* ClassName() const noexcept override { return "TXMLDocument"; }

  std::string XMLVersion;
  std::string Encoding;
};

// Records the identifiers of a document type named "html": gives DOCUMENT's DocType a new
// Entities map holding one entity "xhtml" with PUBLICID and SYSTEMID (releasing the map and
// entity it replaces) and sets the document type's name to NAME. Does nothing without a
// document type.
NORVEX_API void SetHTMLExternalID(TDOMDocument* document, std::string_view name,
                                  std::string_view publicID, std::string_view systemID);

}  // namespace norvex
