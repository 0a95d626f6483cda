#include "app/dump.h"

#include <string>

#include "dom/named_node_map.h"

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

void AppendLine(std::string& line, const TDOMNode& node) {
  line.append(NodeTypeName(node.NodeType()));
  const std::string_view name = node.NodeName();
  if (name.empty() || name.front() != '#') {
    line.append(" \"").append(name).append("\"");
  }
  // GetNodeValue has no side effects, so reading it once is the same as reading it twice.
  const std::string value = node.GetNodeValue();
  if (!value.empty()) line.append(" \"").append(value).append("\"");
  if (const TDOMNamedNodeMap* attributes = node.GetAttributes();
      attributes && attributes->Length() >= 1) {
    line.append(",");
    for (std::int32_t i = 0; i < attributes->Length(); ++i) {
      const TDOMNode* attribute = attributes->Item(i);
      line.append(" ").append(attribute->NodeName()).append(" = \"");
      line.append(attribute->GetNodeValue()).append("\"");
    }
  }
  line.append("\r\n");
}

}  // namespace

std::string_view NodeTypeName(std::int32_t nodeType) noexcept {
  if (nodeType < 1 || nodeType > 12) return {};
  return kNodeTypeNames[nodeType - 1];
}

void DumpNode(const TDOMNode* node, std::string_view prefix, TTextSink& out) {
  std::string indent(prefix);
  std::string buffer;
  std::size_t depth = 0;  // levels below the starting node's level
  while (node) {
    buffer.append(indent);
    AppendLine(buffer, *node);
    if (buffer.size() >= kFlushSize) {
      out.Write(buffer);
      buffer.clear();
    }
    if (const TDOMNode* child = node->GetFirstChild()) {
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
  if (!buffer.empty()) out.Write(buffer);
}

}  // namespace norvex
