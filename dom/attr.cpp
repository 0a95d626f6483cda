// SPDX-License-Identifier: MIT
#include <norvex/dom/attr.h>

#include <norvex/dom/character_data.h>
#include <norvex/dom/document.h>
#include "dom/node_access.h"
#include "dom/node_view.h"
#include "dom/tree_changes.h"

namespace norvex {

using detail::NodeAccess;

TDOMAttr::TDOMAttr(TDOMDocument* ownerDocument) : TDOMNode_WithChildren(ownerDocument) {
  SetNodeType(ATTRIBUTE_NODE);
}

// Joins the pieces in order: text goes in as it stands, a reference as its name between & and ;,
// so text "a", reference "b" and text "c" give "a&b;c".
std::string TDOMAttr::GetNodeValue() const {
  std::string value;
  detail::TNodeView::AttrValue(
      *this, [&value](std::string_view text) { value.append(text); },
      [&value](std::string_view name) {
        value += '&';
        value.append(name);
        value += ';';
      });
  return value;
}

// Replaces at most the first child: children A, B, C become new, B, C. SetValue removes the rest.
void TDOMAttr::SetNodeValue(std::string_view value) {
  Specified = true;
  detail::TTreeChanges::Note(this);  // its children change: a list of them sees it
  // Without children, or with only a pending text, the new text stays pending too.
  if (NodeAccess::PendingText(this) || !FirstChild()) {
    NodeAccess::SetPendingText(this, value);
    return;
  }
  auto* text = NodeAccess::New<TDOMText>(OwnerDocument());
  try {
    NodeAccess::Value(text).Assign(value, NodeAccess::StoreOf(*text));
    if (TDOMNode* first = FirstChild()) {
      ReplaceChild(text, first);
    } else {
      AppendChild(text);
    }
  } catch (...) {
    // Once linked, the text belongs to the tree, and deleting it here would leave a dangling
    // child.
    if (!text->ParentNode()) delete text;
    throw;
  }
}

void TDOMAttr::SetValue(std::string_view value) {
  SetNodeValue(value);
  if (NodeAccess::HoldsText(this)) return;  // its one child
  // Not null here: SetNodeValue has just put its text node first. Each removal brings the next
  // sibling up, until that node is alone.
  TDOMNode* first = FirstChild();
  while (TDOMNode* next = first->NextSibling()) RemoveChild(next);
}

// A shallow copy keeps the name and Specified but has no value. The caller owns the result.
TDOMNode* TDOMAttr::CloneNode(bool deep, TDOMDocument* cloneOwner) {
  auto* copy = NodeAccess::New<TDOMAttr>(cloneOwner);
  try {
    copy->name_.Assign(NodeName(), NodeAccess::StoreOf(*copy));
    copy->Specified = Specified;
    if (deep) {
      if (const auto pending = NodeAccess::PendingText(this)) {
        // Pending text is copied as text, with no child node made for it.
        NodeAccess::SetPendingText(copy, *pending);
      } else {
        CloneChildrenInto(copy, cloneOwner);
      }
    }
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace norvex
