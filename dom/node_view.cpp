// SPDX-License-Identifier: MIT
#include "dom/node_view.h"

#include "dom/node_access.h"

namespace norvex::detail {

TDOMNode* TNodeView::TCompactAttribute::Clone(TDOMDocument* owner) const {
  // What TDOMAttr::CloneNode makes of an attribute node with a held text: the copy holds the
  // value too (copied: it may outlive the bytes this one borrows).
  auto* copy = NodeAccess::New<TDOMAttr>(owner);
  try {
    NodeAccess::Name(copy).Assign(entry_.Name(), NodeAccess::StoreOf(*copy));
    if (!entry_.value.Empty()) NodeAccess::SetPendingText(copy, entry_.value.View());
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex::detail
