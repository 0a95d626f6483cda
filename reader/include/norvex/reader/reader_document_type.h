// SPDX-License-Identifier: MIT
#pragma once
// TXMLReaderDocumentType: the class of the document type node made for a document type
// declaration.

#include <norvex/dom/document_type.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TXMLReaderDocumentType : public TDOMDocumentType {
 public:
  explicit TXMLReaderDocumentType(TDOMDocument* ownerDocument) : TDOMDocumentType(ownerDocument) {}
  // For the reader's own construction path.
  explicit TXMLReaderDocumentType(detail::TNodeStoreRef owner) noexcept : TDOMDocumentType(owner) {}

  const char* ClassName() const noexcept override { return "TXMLReaderDocumentType"; }
};

}  // namespace norvex
