// SPDX-License-Identifier: MIT
// pugixml_run: the whole run of the norvex program done with pugixml, the anchor of the
// whole-run comparison. It loads FILE with load_file (the default options and comments), prints
// "Successfully parsed the document. Structure:", an empty line, one line per node in the
// format of norvex's dump and "test xmlwrite" to standard output through a 64 KiB buffer, then
// saves the tree into test.htm in the current directory, indented by two spaces.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace {

// Standard output through a buffer of 64 KiB.
class TOut {
 public:
  ~TOut() { Flush(); }
  void Append(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof buffer_) Flush();
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  void Flush() {
    for (std::size_t done = 0; done < used_;) {
      const ssize_t n = ::write(STDOUT_FILENO, buffer_ + done, used_ - done);
      if (n <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }
  bool Failed() const noexcept { return failed_; }

 private:
  char buffer_[64 * 1024];
  std::size_t used_ = 0;
  bool failed_ = false;
};

std::string_view KindName(pugi::xml_node_type type) {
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
void AppendLine(TOut& out, const std::string& indent, pugi::xml_node node) {
  out.Append(indent);
  out.Append(KindName(node.type()));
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

// Pre-order, without recursion: down to the first child, else to the next sibling of the
// nearest node on the way up that has one.
void Dump(TOut& out, pugi::xml_node root) {
  std::string indent = "| ";
  pugi::xml_node node = root;
  while (node) {
    AppendLine(out, indent, node);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pugixml_run FILE\n");
    return 2;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_file(argv[1], pugi::parse_default | pugi::parse_comments);
  if (!result) {
    std::fprintf(stderr, "%s: %s at offset %lld\n", argv[1], result.description(),
                 static_cast<long long>(result.offset));
    return 1;
  }
  bool failed;
  {
    TOut out;
    out.Append("Successfully parsed the document. Structure:\r\n\r\n");
    Dump(out, document);
    out.Append("test xmlwrite\r\n");
    out.Flush();
    failed = out.Failed();
  }
  if (failed) {
    std::fprintf(stderr, "pugixml_run: cannot write to standard output\n");
    return 1;
  }
  if (!document.save_file("test.htm", "  ", pugi::format_indent)) {
    std::fprintf(stderr, "pugixml_run: cannot write test.htm\n");
    return 1;
  }
  return 0;
}
