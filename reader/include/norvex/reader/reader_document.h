// SPDX-License-Identifier: MIT
#pragma once
// TXMLReaderDocument: the class of every document the reader builds.

#include <norvex/dom/document.h>
#include <norvex/dom/document_type.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TXMLReaderDocument : public TXMLDocument {
 public:
  TXMLReaderDocument() = default;

  // Stores DOCTYPE as the document's DocType; neither appends it nor takes ownership (the
  // reader appends the node as a child, which owns it).
  void SetDocType(TDOMDocumentType* docType) noexcept { SetDocTypeField(docType); }

  const char* ClassName() const noexcept override { return "TXMLReaderDocument"; }
};

}  // namespace norvex
