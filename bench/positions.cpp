// SPDX-License-Identifier: MIT
// norvex_positions: the cost of asking where every node of a file was read. Reads FILE, makes
// every node (attributes and held texts included) in one walk, then asks SourcePosition for
// each node twice, after one query alone, which builds the document's line index.
//   norvex_positions FILE [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point start, TClock::time_point stop) {
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

// Every node under ROOT, attributes and their children included, without recursion.
std::vector<const norvex::TDOMNode*> AllNodes(const norvex::TDOMNode* root) {
  std::vector<const norvex::TDOMNode*> nodes;
  std::vector<const norvex::TDOMNode*> stack{root};
  while (!stack.empty()) {
    const norvex::TDOMNode* node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    if (const norvex::TDOMNamedNodeMap* map = node->GetAttributes()) {
      for (std::int32_t i = 0; i < map->Length(); ++i) stack.push_back(map->Item(i));
    }
    for (const norvex::TDOMNode* c = node->GetFirstChild(); c; c = c->NextSibling()) {
      stack.push_back(c);
    }
  }
  return nodes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: norvex_positions FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
  for (int round = 0; round < rounds; ++round) {
    norvex::TXMLDocument* raw = nullptr;
    const auto start = TClock::now();
    norvex::ReadXMLFile(raw, argv[1]);
    const std::unique_ptr<norvex::TXMLDocument> document(raw);
    const auto read = TClock::now();
    const std::vector<const norvex::TDOMNode*> nodes = AllNodes(document.get());
    const auto walked = TClock::now();
    std::uint64_t sum = 0;  // so that no query is optimised away
    std::size_t found = 0;
    // The first query alone: it builds the line index.
    if (nodes.size() > 1)
      sum += norvex::SourcePosition(*nodes.back()).value_or(norvex::TSourcePosition{0, 0}).Line;
    const auto indexed = TClock::now();
    for (const norvex::TDOMNode* node : nodes) {
      if (const auto position = norvex::SourcePosition(*node)) {
        sum += position->Line + position->Pos;
        ++found;
      }
    }
    const auto first = TClock::now();
    for (const norvex::TDOMNode* node : nodes) {
      if (const auto position = norvex::SourcePosition(*node)) sum += position->Line;
    }
    const auto second = TClock::now();
    std::printf(
        "nodes %zu with position %zu: read %.1f ms, walk %.1f ms, first query (line index) %.1f "
        "ms, all queries %.1f ms, all again %.1f ms [%llu]\n",
        nodes.size(), found, Milliseconds(start, read), Milliseconds(read, walked),
        Milliseconds(walked, indexed), Milliseconds(indexed, first), Milliseconds(first, second),
        static_cast<unsigned long long>(sum % 10));
  }
  return 0;
}
