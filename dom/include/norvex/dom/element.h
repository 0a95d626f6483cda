// SPDX-License-Identifier: MIT
#pragma once
// TDOMElement: an element with its attribute map. The element owns the map and every node in
// it; destroying the element destroys its attributes and its children.

#include <atomic>
#include <string>
#include <string_view>

#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include <norvex/platform/export.h>

namespace norvex {

class TDOMAttr;
class TDOMNodeList;

class NORVEX_API TDOMElement : public TDOMNode_WithChildren {
 public:
  explicit TDOMElement(TDOMDocument* ownerDocument);
  explicit TDOMElement(detail::TNodeStoreRef owner) noexcept : TDOMNode_WithChildren(owner) {
    SetNodeType(ELEMENT_NODE);
  }

  TDOMNamedNodeMap* GetAttributes() const override;
  // Copies the name and every attribute (deeply, whatever DEEP says), and the children when
  // DEEP. A part that cannot be copied raises EDOMNotSupported and nothing is handed out.
  TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner) override;
  using TDOMNode::CloneNode;
  const char* ClassName() const noexcept override { return "TDOMElement"; }

  // The element's attribute map. An element that has never had an attribute gets its map on
  // the first request (which can raise std::bad_alloc); threads asking at once get the same
  // one.
  TDOMNamedNodeMap& Attributes() { return *Map(); }
  const TDOMNamedNodeMap& Attributes() const { return *Map(); }

  // The tag name (NodeName).
  std::string_view GetTagName() const noexcept { return NodeName(); }

  // The value of the first attribute named NAME, as GetNodeValue gives it; empty when there
  // is none. Makes no node.
  std::string GetAttribute(std::string_view name) const;
  // Sets the value of the attribute named NAME (SetNodeValue), or adds a new attribute NAME
  // with VALUE at the end.
  void SetAttribute(std::string_view name, std::string_view value);
  // Removes and destroys the first attribute named NAME; nothing happens when there is none.
  void RemoveAttribute(std::string_view name);
  // The first attribute named NAME, or null (also when the map holds a node of another kind
  // by that name). Makes the nodes of attributes the reader keeps compact, as Item does.
  TDOMAttr* GetAttributeNode(std::string_view name) const;
  // Adds NEWATTR, or puts it in place of the attribute of the same name, which is returned:
  // it belongs to the caller and is free to go into a map again (a node of another kind by that
  // name is destroyed instead, and null returned). Raises, before any change and with
  // "Element.SetAttributeNode", what SetNamedItem raises.
  TDOMAttr* SetAttributeNode(TDOMAttr* newAttr);
  // Takes OLDATTR out of the attributes and hands it to the caller, who owns it; it is free
  // to go into a map again. Raises EDOMNotFound "Element.RemoveAttributeNode" when it is not
  // an attribute of this element.
  TDOMAttr* RemoveAttributeNode(TDOMAttr* oldAttr);
  // A new list of the elements below this one named NAME ("*": every element), in document
  // order; the caller holds its one reference (Release).
  TDOMNodeList* GetElementsByTagName(std::string_view name) const;
  // Joins adjacent text nodes into the first of them and removes empty ones, in the whole
  // subtree below this element (attributes are not part of it), without recursion.
  void Normalize();

  ~TDOMElement() override;

 protected:
  void DetachOwned(TDOMNode*& list) noexcept override;

 private:
  friend struct detail::NodeAccess;
  friend class detail::TNodeView;
  TDOMNamedNodeMap* Map() const {
    if (TDOMNamedNodeMap* map = map_.load(std::memory_order_acquire)) [[likely]]
      return map;
    return MakeMap();
  }
  // Makes the map once, under the document's lock, and returns it.
  TDOMNamedNodeMap* MakeMap() const;
  // The map, or null for an element that has never had one (and so has no attributes).
  TDOMNamedNodeMap* MapOrNull() const noexcept { return map_.load(std::memory_order_acquire); }
  // Gives the map's memory back (the element's attributes went before).
  void DestroyMap() noexcept;

  // Out of line, from the element's store, and only once it is needed: most elements of many
  // documents have no attributes. Published with release: another thread may make it.
  mutable std::atomic<TDOMNamedNodeMap*> map_{nullptr};
};

}  // namespace norvex
