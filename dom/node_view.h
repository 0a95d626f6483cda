// SPDX-License-Identifier: MIT
#pragma once
// The one read-only view of a node's content, for the code that reads whole trees fast (the
// dump, the writer, copying). The reader keeps an element's attributes as compact name/value
// pairs and an element's or attribute's only text as a value held in the node, until a node is
// asked for (see dom/tree_builder.h). Through this view both forms read as what they stand for,
// and nothing is made or changed: a reader of the tree outside dom/ never needs to know how a
// node holds its content. Not part of the public interface.
//
// The library's own classes are read from their fields; a class derived elsewhere is asked
// through its virtual operations, as the public interface would ask it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/element.h>
#include <norvex/dom/entity.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include "dom/node_access.h"

namespace norvex::detail {

class TNodeView {
 public:
  // True for the library's own classes whose GetNodeValue is the stored value and whose
  // GetFirstChild and GetAttributes are the plain fields.
  static bool IsPlainClass(const TDOMNode& node) noexcept {
    const std::type_info& type = typeid(node);
    switch (node.NodeType()) {
      case ELEMENT_NODE:
        return type == typeid(TDOMElement);
      case ATTRIBUTE_NODE:
        return type == typeid(TDOMAttr);
      case TEXT_NODE:
        return type == typeid(TDOMText);
      case CDATA_SECTION_NODE:
        return type == typeid(TDOMCDATASection);
      case COMMENT_NODE:
        return type == typeid(TDOMComment);
      case ENTITY_REFERENCE_NODE:
        return type == typeid(TDOMEntityReference);
      default:
        return false;
    }
  }

  // GetNodeValue of NODE, out of line: it is the slow way, and keeping it out of the callers'
  // loops keeps their fast paths small.
  [[gnu::noinline]] static std::string ValueOf(const TDOMNode& node) { return node.GetNodeValue(); }

  // The value of ATTRIBUTE, an attribute of any class, as GetNodeValue gives it, to TEXT: in
  // place for a TDOMAttr that holds its text, else joined by GetNodeValue (for a TDOMAttr,
  // that is AttrValue).
  template <class Text>
  static void AttributeValue(const TDOMNode& attribute, Text&& text) {
    if (HoldsTextOnly(attribute) && typeid(attribute) == typeid(TDOMAttr)) {
      text(attribute.value_.View());
    } else {
      text(std::string_view(ValueOf(attribute)));
    }
  }

  // The value of a TDOMAttr (a class derived from it included) from its held text or its
  // children: the one place where an attribute's value is put together. GetNodeValue of
  // TDOMAttr is this, joined into a string.
  template <class Text, class Reference>
  static void AttrValue(const TDOMAttr& attribute, Text&& text, Reference&& reference) {
    if (HoldsTextOnly(attribute)) {
      text(attribute.value_.View());
      return;
    }
    for (const TDOMNode* child = FirstOf(attribute); child; child = child->next_) {
      if (child->NodeType() == ENTITY_REFERENCE_NODE) {
        reference(child->NodeName());
      } else if (IsPlainClass(*child)) {
        text(child->NodeValue());
      } else {
        text(std::string_view(child->GetNodeValue()));
      }
    }
  }

  // An attribute as ForEachAttribute yields it while its element's map holds it compact.
  class TCompactAttribute {
   public:
    explicit TCompactAttribute(const TCompactAttr& entry) noexcept : entry_(entry) {}
    std::string_view Name() const noexcept { return entry_.Name(); }
    // Calls TEXT with the value: the one text it holds.
    template <class Text>
    void Value(Text&& text) const {
      text(entry_.value.View());
    }
    // A new attribute node owned by OWNER, standing nowhere: what CloneNode(true) makes of the
    // attribute node that this stands for.
    TDOMNode* Clone(TDOMDocument* owner) const;

   private:
    const TCompactAttr& entry_;
  };

  // An attribute as ForEachAttribute yields it while its element's map holds nodes.
  class TNodeAttribute {
   public:
    explicit TNodeAttribute(const TDOMNode& node) noexcept : node_(node) {}
    std::string_view Name() const noexcept { return node_.NodeName(); }
    // Calls TEXT with the value, as AttributeValue gives it.
    template <class Text>
    void Value(Text&& text) const {
      AttributeValue(node_, text);
    }
    // CloneNode(true) of the node, owned by OWNER.
    TDOMNode* Clone(TDOMDocument* owner) const {
      return const_cast<TDOMNode&>(node_).CloneNode(true, owner);
    }

   private:
    const TDOMNode& node_;
  };

  explicit TNodeView(const TDOMNode& node) noexcept : node_(node), plain_(IsPlainClass(node)) {}

  // Calls TEXT with the node's value as GetNodeValue gives it (an attribute's as
  // AttributeValue gives it); the bytes are only valid during the call.
  template <class Text>
  void Value(Text&& text) const {
    if (node_.NodeType() == ATTRIBUTE_NODE) {
      AttributeValue(node_, text);
    } else if (plain_) {
      text(node_.NodeValue());
    } else {
      text(std::string_view(ValueOf(node_)));
    }
  }

  // The attribute map as GetAttributes gives it (null for a node without one). Its Item and
  // operator[] make the nodes of compact attributes: read it through ForEachAttribute.
  const TDOMNamedNodeMap* Attributes() const {
    if (!plain_) return node_.GetAttributes();
    if (node_.NodeType() != ELEMENT_NODE) return nullptr;
    // An element that has never had attributes has no map yet: none is made here.
    return static_cast<const TDOMElement&>(node_).MapOrNull();
  }

  // The number of attributes in the map of Attributes (0 without one).
  std::int32_t AttributeCount() const {
    const TDOMNamedNodeMap* map = Attributes();
    return map ? map->Length() : 0;
  }

  // Calls VISIT(attribute) for each attribute of the map, in order; ATTRIBUTE is a
  // TCompactAttribute or a TNodeAttribute (both have Name, Value and Clone), so VISIT takes
  // `const auto&`.
  template <class Visit>
  void ForEachAttribute(Visit&& visit) const {
    ForEachAttributeOf(Attributes(), visit);
  }

  // The same for the attributes of MAP (none when null).
  template <class Visit>
  static void ForEachAttributeOf(const TDOMNamedNodeMap* map, Visit&& visit) {
    if (!map) return;
    const TNodeArray& items = map->items_;
    const std::int32_t count = items.Count();
    if (count == 0) return;
    TDOMNode* const* nodes = items.begin();
    if (items.Compact()) {
      // The entries stay as they are while another thread makes the nodes for them, so a
      // reader that found no nodes reads the entries to the end. Once there are nodes, they
      // are the attributes (they may have changed since).
      nodes = map->MadeNodes();
      if (!nodes) {
        const TCompactAttr* entries = items.Entries();
        for (std::int32_t i = 0; i < count; ++i) visit(TCompactAttribute(entries[i]));
        return;
      }
    }
    for (std::int32_t i = 0; i < count; ++i) visit(TNodeAttribute(*nodes[i]));
  }

  // The value of the node's only child, a text, while the node holds it as a value; the node
  // then has no child node (FirstChild is null).
  std::optional<std::string_view> HeldText() const noexcept {
    if (!plain_ || !HoldsTextOnly(node_)) return std::nullopt;
    return node_.value_.View();
  }

  // The first child node as GetFirstChild gives it, except that a held text is not made into
  // a node: null then (see HeldText).
  const TDOMNode* FirstChild() const {
    if (!plain_) return node_.GetFirstChild();
    if (!node_.hasChildList_) return nullptr;
    return FirstOf(static_cast<const TDOMNode_WithChildren&>(node_));
  }

 private:
  // The first child node of NODE; for a node that holds its text, the text node once another
  // thread has made it (read with acquire), else null.
  static const TDOMNode* FirstOf(const TDOMNode_WithChildren& node) noexcept {
    if (node.pendingText_) [[unlikely]]
      return NodeAccess::PublishedFirst(&node);
    return node.first_;
  }
  // True for a node that holds its text as a value and has no text node for it yet.
  static bool HoldsTextOnly(const TDOMNode& node) noexcept {
    return node.pendingText_ &&
           !NodeAccess::TextNodeMade(static_cast<const TDOMNode_WithChildren*>(&node));
  }

  const TDOMNode& node_;
  bool plain_;
};

}  // namespace norvex::detail
