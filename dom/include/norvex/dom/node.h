// SPDX-License-Identifier: MIT
#pragma once
// TDOMNode and TDOMNode_WithChildren: the node model. Every node has a type code, a name, a
// value, parent and sibling links and an owner document; nodes with children add a doubly
// linked child list. A node owns its children; removing or replacing a child destroys it.
//
// Nodes are made by the document's creation operations and destroyed with `delete` (for a
// node that was never attached) or by their parent. Destroying a tree never recurses, however
// deep or wide it is.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include <norvex/dom/dom_string.h>
#include <norvex/dom/exceptions.h>
#include <norvex/dom/node_store.h>
#include <norvex/platform/export.h>

namespace norvex {

inline constexpr std::int32_t ELEMENT_NODE = 1;
inline constexpr std::int32_t ATTRIBUTE_NODE = 2;
inline constexpr std::int32_t TEXT_NODE = 3;
inline constexpr std::int32_t CDATA_SECTION_NODE = 4;
inline constexpr std::int32_t ENTITY_REFERENCE_NODE = 5;
inline constexpr std::int32_t ENTITY_NODE = 6;
inline constexpr std::int32_t PROCESSING_INSTRUCTION_NODE = 7;
inline constexpr std::int32_t COMMENT_NODE = 8;
inline constexpr std::int32_t DOCUMENT_NODE = 9;
inline constexpr std::int32_t DOCUMENT_TYPE_NODE = 10;
inline constexpr std::int32_t DOCUMENT_FRAGMENT_NODE = 11;
inline constexpr std::int32_t NOTATION_NODE = 12;

class TDOMDocument;
class TDOMNamedNodeMap;
class TDOMNodeList;
class TDOMText;
class TDOMNode_WithChildren;

namespace detail {
struct NodeAccess;
class TNodeView;
// The store of the document a node is made for, handed to the constructors of the library's
// own creation path: they take it directly and are defined here, so that the reader makes
// nodes without a call. COUNTED: the node stands outside the document's tree (a node that a
// creation operation hands out), so it holds a reference to the store; the reader's nodes,
// attached as soon as they are made, hold none.
struct TNodeStoreRef {
  TNodeStore* store;
  bool counted;
};
}  // namespace detail

class NORVEX_API TDOMNode {
 public:
  // A node of a class made outside the library's creation operations (a class of the
  // program's own, or a node it makes with `new`); a document holding such nodes is destroyed
  // node by node.
  explicit TDOMNode(TDOMDocument* ownerDocument);
  // For the library's own construction path (see detail::TNodeStoreRef).
  explicit TDOMNode(detail::TNodeStoreRef owner) noexcept : store_(owner.store) {
    if (owner.counted) {
      store_->AddRef();
      counted_ = true;
    }
  }
  TDOMNode(const TDOMNode&) = delete;
  TDOMNode& operator=(const TDOMNode&) = delete;

  // Fields. Text, CDATA sections and comments keep no name of their own: theirs is fixed by
  // their kind ("#text", "#cdata-section", "#comment") until it is set.
  std::string_view NodeName() const noexcept;
  void SetNodeName(std::string_view name);
  // The stored value (for an attribute this stays empty; use GetNodeValue).
  std::string_view NodeValue() const noexcept {
    return pendingText_ ? std::string_view() : value_.View();
  }
  std::int32_t NodeType() const noexcept { return type_; }
  TDOMNode* ParentNode() const noexcept { return parent_; }
  TDOMNode* PreviousSibling() const noexcept;
  TDOMNode* NextSibling() const noexcept { return next_; }
  // The document that created the node; empty for a node made without one, or once that
  // document has been destroyed.
  TDOMDocument* OwnerDocument() const noexcept { return store_ ? store_->Document() : nullptr; }

  // The thirteen virtual operations.
  virtual std::string GetNodeValue() const;
  virtual void SetNodeValue(std::string_view value);
  virtual TDOMNode* GetFirstChild() const;
  virtual TDOMNode* GetLastChild() const;
  virtual TDOMNamedNodeMap* GetAttributes() const;
  // A new node list for this node with the filter "*"; the caller holds its one reference.
  virtual TDOMNodeList* GetChildNodes();
  // Raises EDOMHierarchyRequest "Node.InsertBefore" for a node without children.
  virtual TDOMNode* InsertBefore(TDOMNode* newChild, TDOMNode* refChild);
  // Raises EDOMHierarchyRequest "Node.ReplaceChild" for a node without children.
  virtual TDOMNode* ReplaceChild(TDOMNode* newChild, TDOMNode* oldChild);
  // Raises EDOMHierarchyRequest "Node.RemoveChild" for a node without children.
  virtual void RemoveChild(TDOMNode* oldChild);
  // Raises EDOMHierarchyRequest "Node.AppendChild" for a node without children.
  virtual TDOMNode* AppendChild(TDOMNode* newChild);
  virtual bool HasChildNodes() const;
  // A copy owned by this node's own document.
  virtual TDOMNode* CloneNode(bool deep);
  // A copy owned by CLONEOWNER, unattached. Raises EDOMNotSupported "CloneNode not implemented
  // for <class name>" for the classes that cannot be copied.
  virtual TDOMNode* CloneNode(bool deep, TDOMDocument* cloneOwner);

  // Takes OLDCHILD out of this node's child list alive and hands it to the caller, who owns it
  // from then on (W3C's removeChild; RemoveChild destroys). Raises EDOMNotFound
  // "NodeWC.DetachChild" when OLDCHILD is not a child of this node, EDOMHierarchyRequest
  // "Node.DetachChild" for a node without children.
  TDOMNode* DetachChild(TDOMNode* oldChild);

  // The node's class name ("TDOMElement"), used in messages.
  virtual const char* ClassName() const noexcept { return "TDOMNode"; }

  // Nodes that a document creates come from its store; `delete` gives any node back to where
  // it came from and destroys what it owns.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(TDOMNode* node, std::destroying_delete_t) noexcept;
  // Releases the memory of a node whose constructor failed; `delete` never chooses it.
  static void operator delete(void* p) noexcept { ::operator delete(p); }

  // Destroys the node and what it owns; destroy nodes with `delete` (or through their parent).
  virtual ~TDOMNode();

 protected:
  void SetNodeType(std::int32_t type) noexcept { type_ = static_cast<std::uint8_t>(type); }
  // For the classes whose nodes are named by their kind: NodeName follows NodeType.
  void SetFixedName() noexcept { fixedName_ = true; }

  // The name's storage in the classes that keep one (null for the others, whose name is fixed
  // by their kind or, once set, kept aside for the node).
  virtual detail::TDOMString* NameField() noexcept { return nullptr; }

  // Moves every node this node owns (children, attributes, entities) onto the front of the
  // destruction list LIST, chained through their NextSibling links, and forgets them. Called
  // just before the node is destroyed, so that destroying a tree needs no recursion.
  virtual void DetachOwned(TDOMNode*& list) noexcept;
  // Destroys every node of LIST and everything they own.
  static void DestroyList(TDOMNode* list) noexcept;

 private:
  // The fields read for every node (type, flags, value) come first, in one cache line.
  // Type, size class and flags take three bytes, so that the record of where the node was
  // read fits in the same eight.
  std::uint8_t type_ = 0;
  std::uint8_t slot_ = 0;  // the store's size class, 0 for a heap allocation
  // An attribute or element whose only child is a text whose value is held in value_: the
  // text node is made when something asks for the children (TDOMNode_WithChildren::FirstChild).
  bool pendingText_ : 1 = false;
  bool hasChildList_ : 1 = false;  // a TDOMNode_WithChildren
  bool deleting_ : 1 = false;      // `delete` drops the store reference after the memory
  // Put into a named node map, whose owner destroys it: such a node can stand in no child list
  // and in no other map. Set for life (a node a map gives back stays marked).
  bool heldByMap_ : 1 = false;
  bool fixedName_ : 1 = false;  // named by its kind (SetFixedName)
  // A node without a NameField whose name was set: the name is kept aside (OtherName).
  bool nameAside_ : 1 = false;
  // Holds a reference to its store: the node stands outside the document's tree (see
  // TNodeStore). Cleared when the node is attached, set again when it is taken out alive.
  bool counted_ : 1 = false;
  // Made through the public constructor (see TDOMNode(TDOMDocument*)).
  bool foreign_ : 1 = false;
  // Where the node was read: see detail::NodeAccess::Source. Zero for a node the reader did not
  // make.
  std::uint8_t source_[5] = {};

 protected:
  detail::TDOMString value_;

 private:
  // NodeName of a node without a child list (those keep their name in TDOMNode_WithChildren).
  std::string_view OtherName() const noexcept;
  void ForgetNameAside() noexcept;

  friend class TDOMNode_WithChildren;
  friend class TDOMDocument;
  friend class TDOMNamedNodeMap;
  friend struct detail::NodeAccess;
  friend class detail::TNodeView;

  detail::TNodeStore* store_;
  TDOMNode* parent_ = nullptr;
  // The previous sibling; for the first child of a list, the last one (so that the list needs
  // no field for its end): PreviousSibling tells the two apart.
  TDOMNode* previous_ = nullptr;
  TDOMNode* next_ = nullptr;
};

class NORVEX_API TDOMNode_WithChildren : public TDOMNode {
 public:
  explicit TDOMNode_WithChildren(TDOMDocument* ownerDocument);
  explicit TDOMNode_WithChildren(detail::TNodeStoreRef owner) noexcept : TDOMNode(owner) {
    hasChildList_ = true;
  }

  // An attribute or element read with one plain text makes its text child here, on the first
  // request (which can raise std::bad_alloc); threads reading the node at once get the same
  // one.
  TDOMNode* FirstChild() const {
    if (pendingText_) [[unlikely]]
      return HeldTextNode();
    return first_;
  }
  // While the text is held the node has that one child, so it is also the last one.
  TDOMNode* LastChild() const {
    if (pendingText_) [[unlikely]]
      return HeldTextNode();
    return first_ ? first_->previous_ : nullptr;
  }

  TDOMNode* GetFirstChild() const override;
  TDOMNode* GetLastChild() const override;
  // Puts NEWCHILD before REFCHILD (at the end when REFCHILD is empty). A NEWCHILD that stands
  // in a child list is first taken out of it alive; a document fragment puts its children there
  // in order and is left empty. Raises EDOMWrongDocument for a node of another document,
  // EDOMHierarchyRequest when REFCHILD is not a child of this node, when NEWCHILD (or a child
  // of a fragment) is this node or one of its ancestors or a node held by a map.
  TDOMNode* InsertBefore(TDOMNode* newChild, TDOMNode* refChild) override;
  // Inserts NEWCHILD before OLDCHILD, then removes and destroys OLDCHILD.
  TDOMNode* ReplaceChild(TDOMNode* newChild, TDOMNode* oldChild) override;
  // Unlinks OLDCHILD and destroys it with everything it owns. Raises EDOMHierarchyRequest
  // "NodeWC.RemoveChild" when it is not a child of this node.
  void RemoveChild(TDOMNode* oldChild) override;
  // Appends NEWCHILD at the end; a NEWCHILD that stands in a child list is first taken out of
  // it alive, and a document fragment appends its children in order and is left empty. Raises
  // EDOMWrongDocument, EDOMHierarchyRequest "NodeWC.AppendChild (cycle in tree)" (or
  // "NodeWC.AppendChild" for a node held by a map).
  TDOMNode* AppendChild(TDOMNode* newChild) override;
  bool HasChildNodes() const override;
  const char* ClassName() const noexcept override { return "TDOMNode_WithChildren"; }

  // Appends a deep copy of each child of this node to COPY, from the first to the last,
  // without recursion. A child that cannot be copied raises; the children copied before it
  // stay in COPY.
  void CloneChildrenInto(TDOMNode* copy, TDOMDocument* cloneOwner);

  ~TDOMNode_WithChildren() override;

 protected:
  void DetachOwned(TDOMNode*& list) noexcept override;
  detail::TDOMString* NameField() noexcept override { return &name_; }

  detail::TDOMString name_;

 private:
  friend class TDOMNode;  // SetNodeValue hands a pending text to its node first
  friend struct detail::NodeAccess;
  friend class detail::TNodeView;
  // True when NODE is this node or one of its ancestors.
  bool IsSelfOrAncestor(const TDOMNode* node) const noexcept;
  // Takes CHILD out of its parent's child list without destroying it.
  static void Unlink(TDOMNode* child);
  // Links CHILD, which stands in no child list, before REFCHILD, a child of this node (at the
  // end when REFCHILD is null).
  void Link(TDOMNode* child, TDOMNode* refChild) noexcept;
  // Moves the children of FRAGMENT, a document fragment, before REFCHILD (a child of this
  // node, or null for the end) in order, after checking each of them as CONTEXT's operation
  // checks a new child; returns FRAGMENT.
  TDOMNode* InsertFragment(TDOMNode_WithChildren* fragment, TDOMNode* refChild,
                           const char* context);
  // A node that holds its text as a value (pendingText_) goes through two steps. Reading makes
  // the text node on the first request and links it as the only child, publishing first_ with
  // release; value_ keeps the text and pendingText_ stays set, because other threads may be
  // reading them at that moment (value_ is then no value of the node's own: NodeValue stays
  // empty). The first change to the node settles it: pendingText_ is cleared and value_
  // emptied. So while the node is only read, nothing a reader may look at is ever written.

  // The text node of a held text, made on the first request (MakeHeldTextNode).
  TDOMNode* HeldTextNode() const;
  // A new text node for the held text, with its source record and no value.
  TDOMText* NewHeldTextNode() const;
  // Makes the text node once, under the document's lock, and returns it. Raises when the node
  // cannot be allocated, which ends the program when a noexcept accessor asked for it.
  TDOMNode* MakeHeldTextNode() const;
  // Before a change: makes the text node if needed, then clears pendingText_ and value_.
  void SettleHeldText();

  // The first child; its previous_ is the last child.
  TDOMNode* first_ = nullptr;
};

inline TDOMNode* TDOMNode::PreviousSibling() const noexcept {
  if (parent_ && static_cast<const TDOMNode_WithChildren*>(parent_)->first_ == this) return nullptr;
  return previous_;
}

// Elements and attributes, the names read most, take no call.
inline std::string_view TDOMNode::NodeName() const noexcept {
  if (hasChildList_) [[likely]]
    return static_cast<const TDOMNode_WithChildren*>(this)->name_.View();
  return OtherName();
}

}  // namespace norvex
