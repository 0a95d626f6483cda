// SPDX-License-Identifier: MIT
// Finding nodes: GetAttribute of every attribute of the attributes input by name, and every
// element of the records input through GetElementsByTagName("*") read by index, against the
// same done with pugixml (attribute(name), and a walk over the elements). The trees are read
// once beforehand; only the lookups are timed.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>
#include <pugixml.hpp>

#include "bench/bench_common.h"

namespace norvex::bench {

namespace {

// The reader hands the new document back through its first argument; wrapping it at once makes the
// caller the owner, so the tree is deleted when the calling benchmark function returns.
std::unique_ptr<TXMLDocument> Read(const std::string& text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "corpus.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

// Each element of DOCUMENT with the names of its attributes, in document order. The names are
// taken from TWIN, the same text read again, so that DOCUMENT's attributes stay as the reader
// left them (asking for their nodes would make them).
std::vector<std::pair<const TDOMElement*, std::string_view>> AttributeNames(
    const TXMLDocument& document, const TXMLDocument& twin) {
  // Each pair borrows from both trees: the pointer leads into document and the view into twin's
  // names, so neither may go before the result does.
  std::vector<std::pair<const TDOMElement*, std::string_view>> names;
  TDOMConstTreeWalker walk(&document);
  TDOMConstTreeWalker twinWalk(&twin);
  // Both walks advance in lockstep, and only the first is tested for its end and node type. The
  // cast of the twin's node relies on both trees coming from the same text, node for node.
  for (; walk.Current(); walk.Next(), twinWalk.Next()) {
    if (walk.Current()->NodeType() != ELEMENT_NODE) continue;
    const auto* element = static_cast<const TDOMElement*>(walk.Current());
    const TDOMNamedNodeMap& map = static_cast<const TDOMElement*>(twinWalk.Current())->Attributes();
    // An element with three attributes adds three pairs with the same pointer; one without
    // attributes adds none.
    for (std::int32_t i = 0; i < map.Length(); ++i) names.emplace_back(element, map[i]->NodeName());
  }
  return names;
}

void NorvexGetAttribute(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  auto document = Read(text);
  // Must stay alive through the timed loop, which reads names through views into this tree.
  auto twin = Read(text);
  const auto names = AttributeNames(*document, *twin);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Starts again in each iteration, so the counter below reports one pass and not the sum of
    // them all.
    bytes = 0;
    for (const auto& [element, name] : names) bytes += element->GetAttribute(name).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["lookups"] = static_cast<double>(names.size());
  state.counters["value_bytes"] = static_cast<double>(bytes);
  SetInputBytes(state, text.size());
}

void PugixmlGetAttribute(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  pugi::xml_document document;
  // load_buffer parses a copy of its own, which leaves the shared corpus text unchanged for the
  // other benchmarks.
  if (!document.load_buffer(text.data(), text.size())) {
    state.SkipWithError("pugixml could not read the input");
    return;
  }
  std::vector<std::pair<pugi::xml_node, const char*>> names;
  // Depth first without recursion: down to a first child if there is one, else up to the nearest
  // node with a next sibling. In <r><a/><b/></r>, a leads to b; b has no sibling, so the climb
  // passes r and the document and ends on a null node, which stops the loop.
  for (pugi::xml_node node = document.first_child(); node;) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      names.emplace_back(node, a.name());
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& [node, name] : names) {
      // The same result as GetAttribute: a copy of the value.
      bytes += std::string(node.attribute(name).value()).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["lookups"] = static_cast<double>(names.size());
  state.counters["value_bytes"] = static_cast<double>(bytes);
  SetInputBytes(state, text.size());
}

void NorvexElementsByTagName(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  auto document = Read(text);
  std::size_t elements = 0;
  for (auto _ : state) {
    // Asked for anew in each iteration, so the time covers getting the list as well as reading it
    // by index; it is released only after its last use.
    TDOMNodeList* list = document->GetElementsByTagName("*");
    std::size_t nameBytes = 0;
    const std::int32_t length = list->Length();
    for (std::int32_t i = 0; i < length; ++i) nameBytes += list->Item(i)->NodeName().size();
    list->Release();
    elements = static_cast<std::size_t>(length);
    benchmark::DoNotOptimize(nameBytes);
  }
  state.counters["elements"] = static_cast<double>(elements);
  SetInputBytes(state, text.size());
}

void PugixmlElementWalk(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size())) {
    state.SkipWithError("pugixml could not read the input");
    return;
  }
  std::size_t elements = 0;
  for (auto _ : state) {
    std::size_t nameBytes = 0;
    elements = 0;
    const pugi::xml_node root = document;
    for (pugi::xml_node node = root.first_child(); node;) {
      // Text and other nodes are walked through but not counted, to match what "*" selects.
      if (node.type() == pugi::node_element) {
        ++elements;
        nameBytes += std::string_view(node.name()).size();
      }
      if (node.first_child()) {
        node = node.first_child();
        continue;
      }
      while (node && !node.next_sibling()) node = node.parent();
      if (node) node = node.next_sibling();
    }
    benchmark::DoNotOptimize(nameBytes);
  }
  state.counters["elements"] = static_cast<double>(elements);
  SetInputBytes(state, text.size());
}

}  // namespace

void RegisterLookupBenchmarks(const std::vector<TShape>& shapes) {
  using TFunction = void (*)(benchmark::State&, TShape);
  struct TEntry {
    std::string_view Name;
    TShape Shape;
    TFunction Function;
  };
  static constexpr TEntry kEntries[] = {
      {"get-attribute/norvex/attributes", TShape::Attributes, NorvexGetAttribute},
      {"get-attribute/pugixml/attributes", TShape::Attributes, PugixmlGetAttribute},
      {"elements-by-tag-name/norvex/records", TShape::Records, NorvexElementsByTagName},
      {"elements-by-tag-name/pugixml/records", TShape::Records, PugixmlElementWalk},
  };
  for (const TEntry& entry : kEntries) {
    bool wanted = false;
    // The caller's shapes only filter the fixed table: with records alone, just the two
    // elements-by-tag-name entries are registered, and a shape listed twice still registers them
    // once.
    for (TShape shape : shapes) wanted = wanted || shape == entry.Shape;
    if (!wanted) continue;
    // Timed by the wall clock around the whole loop, unlike the pass benchmarks, which set each
    // iteration's time by hand. The temporary string gives the view the terminating null that
    // c_str() needs.
    benchmark::RegisterBenchmark(std::string(entry.Name).c_str(), entry.Function, entry.Shape)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace norvex::bench
