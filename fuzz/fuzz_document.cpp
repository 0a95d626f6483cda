// SPDX-License-Identifier: MIT
// Reads arbitrary bytes as an XML document; a tree that comes back must be sound. The same
// bytes are then read by a plain reader, which keeps attributes compact and folds references
// while it reads, and by a reader of a derived class, which makes every node and folds through
// ResolveEntities: both must give the same tree, with the same positions, or the same error; the
// plain reader, used again after an error, the same outcome again; and the entry point, which
// reads a copy of its own and folds references where they stand in it, the same as the plain
// reader.
#include <string>
#include <vector>

#include <norvex/reader/xml_reader.h>
#include "fuzz/read_target.h"

namespace {

using namespace norvex;

class TNodePathReader : public TXMLReader {};

// Everything a caller can see of the tree under ROOT, attributes and their children included
// (the attribute nodes are made here), one line per node, without recursion.
std::string Describe(TDOMNode* root) {
  std::string out;
  std::vector<std::pair<TDOMNode*, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    out.append(depth, ' ');
    out.append(node->ClassName()).append(" [").append(node->NodeName()).append("] [");
    out.append(node->GetNodeValue()).append("]");
    if (const auto position = SourcePosition(*node)) {
      out.append(" ").append(std::to_string(position->Line)).append(":");
      out.append(std::to_string(position->Pos));
    }
    out.append("\n");
    if (TDOMNamedNodeMap* attributes = node->GetAttributes()) {
      for (std::int32_t i = 0; i < attributes->Length(); ++i) {
        stack.emplace_back(attributes->Item(i), depth + 1);
      }
    }
    std::vector<TDOMNode*> children;
    for (TDOMNode* child = node->GetFirstChild(); child; child = child->NextSibling()) {
      children.push_back(child);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.emplace_back(*it, depth + 1);
    }
  }
  return out;
}

std::string Outcome(TXMLReader& reader, const std::string& text) {
  std::string outcome;
  try {
    reader.ParseDocument(text.c_str(), "fuzz.xml");
    outcome = Describe(reader.Document);
  } catch (const EXMLReadError& e) {
    outcome = "error: " + std::string(e.Message());
  }
  delete reader.Document;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  norvex::fuzz::ReadAndCheck(data, size, norvex::ReadXMLText, "fuzz.xml");
  const std::string text(reinterpret_cast<const char*>(data), size);  // ends at its first NUL
  TXMLReader plain;
  TNodePathReader nodes;
  const std::string outcome = Outcome(plain, text);
  norvex::fuzz::Require(outcome == Outcome(nodes, text),
                        "the plain and the derived reader read differently");
  // The entry point reads its own copy, and folds references where they stand in it.
  std::string own;
  TXMLDocument* document = nullptr;
  try {
    ReadXMLText(document, text, "fuzz.xml");
    own = Describe(document);
  } catch (const EXMLReadError& e) {
    own = "error: " + std::string(e.Message());
  }
  delete document;
  norvex::fuzz::Require(own == outcome, "the entry point and the plain reader read differently");
  // A reader that failed may have stopped anywhere, inside a start tag or a text being folded:
  // read again, it must give the same outcome.
  if (outcome.rfind("error: ", 0) == 0) {
    norvex::fuzz::Require(Outcome(plain, text) == outcome, "a reused reader read differently");
  }
  return 0;
}
