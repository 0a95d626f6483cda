// SPDX-License-Identifier: MIT
#include <norvex/app/dump.h>

#include <string>
#include <typeinfo>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/element.h>
#include <norvex/dom/entity.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/platform/buffered_sink.h>
#include "dom/node_access.h"

namespace norvex {
namespace {

constexpr std::string_view kNodeTypeNames[] = {"Element",
                                               "Attribute",
                                               "Text",
                                               "CDATA section",
                                               "Entity reference",
                                               "Entity",
                                               "Processing instruction",
                                               "Comment",
                                               "Document",
                                               "Document type",
                                               "Document fragment",
                                               "Notation"};

constexpr std::string_view kIndentStep = "  ";
// The dump's way into its buffer: appends, which can be chained.
class TLineBuffer {
 public:
  explicit TLineBuffer(TBufferedSink& out) noexcept : cursor_(out) {}
  TLineBuffer& append(std::string_view text) {
    cursor_.Append(text);
    return *this;
  }
  void Flush() { cursor_.Flush(); }

 private:
  TSinkCursor cursor_;
};

// The library's own classes whose GetNodeValue is the stored value and whose GetFirstChild
// and GetAttributes are the plain fields, so that their lines need no virtual call and no
// string copy. Any other class (a subclass made elsewhere) is asked through its virtuals.
bool IsPlainClass(const TDOMNode& node) noexcept {
  const std::type_info& type = typeid(node);
  switch (node.NodeType()) {
    case ELEMENT_NODE:
      return type == typeid(TDOMElement);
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

// Appends what GetNodeValue gives for CHILD, a child of an attribute.
void AppendChildValue(TLineBuffer& line, const TDOMNode& child) {
  if (child.NodeType() == ENTITY_REFERENCE_NODE) {
    line.append("&").append(child.NodeName()).append(";");
  } else if (IsPlainClass(child)) {
    line.append(child.NodeValue());
  } else {
    line.append(child.GetNodeValue());
  }
}

// Appends what GetNodeValue gives for ATTRIBUTE.
void AppendAttributeValue(TLineBuffer& line, const TDOMNode& attribute) {
  if (typeid(attribute) != typeid(TDOMAttr)) {
    line.append(attribute.GetNodeValue());
  } else if (const auto pending = detail::NodeAccess::PendingText(&attribute)) {
    line.append(*pending);
  } else {
    // The children in order, as TDOMAttr::GetNodeValue joins them.
    const auto& attr = static_cast<const TDOMAttr&>(attribute);
    for (const TDOMNode* child = attr.FirstChild(); child; child = child->NextSibling()) {
      AppendChildValue(line, *child);
    }
  }
}

// Appends the line of NODE, whose indentation INDENT is in LINE already, and returns its first
// child. An element's text child that is still held as a value gets its line here.
const TDOMNode* AppendLine(TLineBuffer& line, const TDOMNode& node, std::string_view indent) {
  const bool plain = IsPlainClass(node);
  line.append(NodeTypeName(node.NodeType()));
  const std::string_view name = node.NodeName();
  if (name.empty() || name.front() != '#') {
    line.append(" \"").append(name).append("\"");
  }
  // GetNodeValue has no side effects, so reading it once is the same as reading it twice.
  if (plain) {
    if (const std::string_view value = node.NodeValue(); !value.empty()) {
      line.append(" \"").append(value).append("\"");
    }
  } else if (const std::string value = node.GetNodeValue(); !value.empty()) {
    line.append(" \"").append(value).append("\"");
  }
  const TDOMNamedNodeMap* attributes = nullptr;
  if (!plain) {
    attributes = node.GetAttributes();
  } else if (node.NodeType() == ELEMENT_NODE) {
    attributes = &static_cast<const TDOMElement&>(node).Attributes();
  }
  if (attributes && attributes->Length() >= 1) {
    line.append(",");
    const std::int32_t count = attributes->Length();
    if (const detail::TCompactAttr* entries = detail::NodeAccess::CompactAttributes(*attributes)) {
      // Attributes the reader kept as name and value: the value is that of the one text.
      for (std::int32_t i = 0; i < count; ++i) {
        line.append(" ").append(entries[i].name.View()).append(" = \"");
        line.append(entries[i].value.View()).append("\"");
      }
    } else {
      for (std::int32_t i = 0; i < count; ++i) {
        const TDOMNode* attribute = (*attributes)[i];
        line.append(" ").append(attribute->NodeName()).append(" = \"");
        AppendAttributeValue(line, *attribute);
        line.append("\"");
      }
    }
  }
  line.append("\r\n");
  if (!plain) return node.GetFirstChild();
  if (const auto pending = detail::NodeAccess::PendingText(&node)) {
    line.append(indent).append(kIndentStep).append(NodeTypeName(TEXT_NODE));
    if (!pending->empty()) line.append(" \"").append(*pending).append("\"");
    line.append("\r\n");
    return nullptr;  // the text has no children
  }
  if (detail::NodeAccess::HasChildList(&node)) {
    return static_cast<const TDOMNode_WithChildren&>(node).FirstChild();
  }
  return nullptr;
}

}  // namespace

std::string_view NodeTypeName(std::int32_t nodeType) noexcept {
  if (nodeType < 1 || nodeType > 12) return {};
  return kNodeTypeNames[nodeType - 1];
}

void DumpNode(const TDOMNode* node, std::string_view prefix, TTextSink& out) {
  std::string indent(prefix);
  // A buffer of the dump's own, even in front of a buffering sink: nothing else can append to
  // it while the dump's cursor is open, and bytes not handed over when an exception leaves the
  // dump are dropped.
  TSinkBuffer output(out);
  TLineBuffer buffer(output);
  std::size_t depth = 0;  // levels below the starting node's level
  while (node) {
    buffer.append(indent);
    const TDOMNode* child = AppendLine(buffer, *node, indent);
    if (child) {
      node = child;
      ++depth;
      indent.append(kIndentStep);
      continue;
    }
    // Next comes the following sibling of the nearest node on the way up that has one; the
    // siblings of the starting node are dumped too, but nothing above its level.
    while (!node->NextSibling() && depth > 0) {
      node = node->ParentNode();
      --depth;
      indent.resize(indent.size() - kIndentStep.size());
    }
    node = node->NextSibling();
  }
  buffer.Flush();
}

}  // namespace norvex
