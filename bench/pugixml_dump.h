// SPDX-License-Identifier: MIT
#pragma once
// The structure dump of a pugixml tree, line for line norvex's: used by the pugixml program
// (bench/pugixml_run.cpp) and by the library benchmarks' pugixml dump. TOUT is any buffer with
// Append(std::string_view).

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace norvex::bench {

inline std::string_view PugixmlKindName(pugi::xml_node_type type) {
  switch (type) {
    case pugi::node_document:
      return "Document";
    case pugi::node_element:
      return "Element";
    case pugi::node_pcdata:
      return "Text";
    case pugi::node_cdata:
      return "CDATA section";
    case pugi::node_comment:
      return "Comment";
    case pugi::node_pi:
      return "Processing instruction";
    case pugi::node_doctype:
      return "Document type";
    default:
      return "Node";
  }
}

// The line of NODE: kind, "name" for named kinds, "value" when there is one, the attributes.
template <class TOut>
void AppendPugixmlLine(TOut& out, const std::string& indent, pugi::xml_node node) {
  out.Append(indent);
  out.Append(PugixmlKindName(node.type()));
  if (*node.name()) {
    out.Append(" \"");
    out.Append(node.name());
    out.Append("\"");
  }
  if (*node.value()) {
    out.Append(" \"");
    out.Append(node.value());
    out.Append("\"");
  }
  if (pugi::xml_attribute attribute = node.first_attribute()) {
    out.Append(",");
    for (; attribute; attribute = attribute.next_attribute()) {
      out.Append(" ");
      out.Append(attribute.name());
      out.Append(" = \"");
      out.Append(attribute.value());
      out.Append("\"");
    }
  }
  out.Append("\r\n");
}

// The lines of ROOT's tree in pre-order, without recursion: down to the first child, else to
// the next sibling of the nearest node on the way up that has one.
template <class TOut>
void AppendPugixmlDump(TOut& out, pugi::xml_node root) {
  std::string indent = "| ";
  pugi::xml_node node = root;
  while (node) {
    AppendPugixmlLine(out, indent, node);
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      indent.append("  ");
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      indent.resize(indent.size() - 2);
    }
    node = node == root ? pugi::xml_node() : node.next_sibling();
  }
}

}  // namespace norvex::bench
