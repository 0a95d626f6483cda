// SPDX-License-Identifier: MIT
#include <norvex/app/dump.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/element.h>
#include <norvex/dom/entity.h>
#include <norvex/dom/named_node_map.h>
#include "dom/node_access.h"
#include "platform/copy.h"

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
constexpr std::size_t kFlushSize = 64 * 1024;

// The dump's output buffer: appends are inline copies, and the bytes go to the sink in
// chunks of about kFlushSize.
class TLineBuffer {
 public:
  explicit TLineBuffer(TTextSink& out) : out_(out) { Reserve(kFlushSize * 2); }
  TLineBuffer(const TLineBuffer&) = delete;
  TLineBuffer& operator=(const TLineBuffer&) = delete;
  ~TLineBuffer() { std::free(data_); }

  TLineBuffer& append(std::string_view text) {
    const std::size_t n = text.size();
    if (n > capacity_ - size_) Reserve(size_ + n);
    char* to = data_ + size_;
    const char* from = text.data();
    size_ += n;
    CopyBytes(to, from, n);
    return *this;
  }
  std::size_t size() const noexcept { return size_; }
  void resize(std::size_t size) noexcept { size_ = size; }  // only ever shrinks

  // Hands the collected bytes to the sink once there are at least kFlushSize of them, or
  // always when FORCE.
  void Flush(bool force) {
    if (size_ == 0 || (!force && size_ < kFlushSize)) return;
    const std::size_t n = size_;
    size_ = 0;
    out_.Write(std::string_view(data_, n));
  }

 private:
  void Reserve(std::size_t needed) {
    std::size_t capacity = capacity_ ? capacity_ : 1;
    while (capacity < needed) capacity *= 2;
    if (capacity == capacity_) return;
    void* p = std::realloc(data_, capacity);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
  }

  TTextSink& out_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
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
  } else if (node.NodeType() == ATTRIBUTE_NODE) {
    const std::size_t mark = line.size();
    line.append(" \"");
    AppendAttributeValue(line, node);
    if (line.size() == mark + 2) {
      line.resize(mark);  // an empty value shows nothing
    } else {
      line.append("\"");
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
  TLineBuffer buffer(out);
  std::size_t depth = 0;  // levels below the starting node's level
  while (node) {
    buffer.append(indent);
    const TDOMNode* child = AppendLine(buffer, *node, indent);
    buffer.Flush(false);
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
  buffer.Flush(true);
}

}  // namespace norvex
