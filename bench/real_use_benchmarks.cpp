// SPDX-License-Identifier: MIT
// Real use of the library, norvex against pugixml on the same file:
// - realuse: the file read (ReadXMLFile; pugixml's load_file), every node visited through the
//   DOM (every node's name; every attribute's name and value through GetAttributes(), Item(i)
//   and GetNodeValue(); every text's value; pugixml: name(), first_attribute() and
//   next_attribute() with name() and value(), value()), then the document deleted, all timed;
// - destroy (pugixml) and destroy-visited: a tree read from memory and, for destroy-visited,
//   visited so, untimed, then only its deletion timed (norvex's destroy is beside its read);
// - dump (pugixml): the pugixml program's structure dump into memory that is counted and
//   reused, beside norvex's dump.
// Each reports its first pass in the process beside the later ones (PassesOf).

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <norvex/dom/dom.h>
#include <norvex/platform/exception.h>
#include <norvex/reader/reader.h>
#include <pugixml.hpp>

#include "bench/bench_common.h"
#include "bench/pugixml_dump.h"

namespace norvex::bench {

// Every node under and including ROOT in document order, without recursion: its name, the
// name and value of each of its attributes, and the value of each text, CDATA section and
// comment. Returns the bytes seen, so that nothing is left out.
std::size_t VisitEveryNode(const TDOMNode* root) {
  std::size_t bytes = 0;
  const TDOMNode* node = root;
  while (node) {
    bytes += node->NodeName().size();
    const std::int32_t type = node->NodeType();
    if (type == ELEMENT_NODE) {
      const TDOMNamedNodeMap* attributes = node->GetAttributes();
      const std::int32_t count = attributes ? attributes->Length() : 0;
      for (std::int32_t i = 0; i < count; ++i) {
        const TDOMNode* attribute = attributes->Item(i);
        bytes += attribute->NodeName().size() + attribute->GetNodeValue().size();
      }
    } else if (type == TEXT_NODE || type == CDATA_SECTION_NODE || type == COMMENT_NODE) {
      bytes += node->GetNodeValue().size();
    }
    if (const TDOMNode* child = node->GetFirstChild()) {
      node = child;
      continue;
    }
    while (node != root && !node->NextSibling()) node = node->ParentNode();
    node = node == root ? nullptr : node->NextSibling();
  }
  return bytes;
}

namespace {

// ---- norvex

std::unique_ptr<TXMLDocument> ReadFile(const std::string& path) {
  TXMLDocument* document = nullptr;
  ReadXMLFile(document, path);
  return std::unique_ptr<TXMLDocument>(document);
}

void NorvexRealUse(benchmark::State& state, TShape shape) {
  const std::string& path = CorpusFile(shape);
  TPasses& passes = PassesOf(BenchmarkName("realuse", "norvex", shape));
  std::size_t seen = 0;
  for (auto _ : state) {
    auto start = TClock::now();
    std::unique_ptr<TXMLDocument> document;
    if (!Guarded(state, [&] { document = ReadFile(path); })) break;
    if (!Guarded(state, [&] { seen = VisitEveryNode(document.get()); })) break;
    document.reset();
    TimePass(state, passes, Seconds(start, TClock::now()));
  }
  state.counters["seen_bytes"] = static_cast<double>(seen);
  SetInputBytes(state, Corpus(shape).size());
  ReportPasses(state, passes);
}

std::unique_ptr<TXMLDocument> ReadText(const std::string& text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "corpus.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

// Only the `delete` is timed, of a tree read from memory (as for destroy) and visited first.
void NorvexDestroyVisited(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  TPasses& passes = PassesOf(BenchmarkName("destroy-visited", "norvex", shape));
  for (auto _ : state) {
    std::unique_ptr<TXMLDocument> document;
    if (!Guarded(state, [&] { document = ReadText(text); })) break;
    if (!Guarded(state, [&] { benchmark::DoNotOptimize(VisitEveryNode(document.get())); })) break;
    auto start = TClock::now();
    document.reset();
    TimePass(state, passes, Seconds(start, TClock::now()));
  }
  SetInputBytes(state, text.size());
  ReportPasses(state, passes);
}

// ---- pugixml

constexpr unsigned kPugixmlOptions = pugi::parse_default | pugi::parse_comments;

std::size_t PugixmlVisit(pugi::xml_node root) {
  std::size_t bytes = 0;
  pugi::xml_node node = root;
  while (node) {
    bytes += std::strlen(node.name());
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) {
      for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        bytes += std::strlen(a.name()) + std::strlen(a.value());
      }
    } else if (type == pugi::node_pcdata || type == pugi::node_cdata ||
               type == pugi::node_comment) {
      bytes += std::strlen(node.value());
    }
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    while (node != root && !node.next_sibling()) node = node.parent();
    node = node == root ? pugi::xml_node() : node.next_sibling();
  }
  return bytes;
}

void PugixmlRealUse(benchmark::State& state, TShape shape) {
  const std::string& path = CorpusFile(shape);
  TPasses& passes = PassesOf(BenchmarkName("realuse", "pugixml", shape));
  std::size_t seen = 0;
  for (auto _ : state) {
    auto start = TClock::now();
    auto* document = new pugi::xml_document;
    if (!document->load_file(path.c_str(), kPugixmlOptions)) {
      delete document;
      state.SkipWithError("pugixml could not read the input");
      break;
    }
    seen = PugixmlVisit(*document);
    delete document;
    TimePass(state, passes, Seconds(start, TClock::now()));
  }
  state.counters["seen_bytes"] = static_cast<double>(seen);
  SetInputBytes(state, Corpus(shape).size());
  ReportPasses(state, passes);
}

// Only the `delete` is timed, of a tree read from memory (as norvex's) and, with VISITED,
// visited first.
template <bool Visited>
void PugixmlDestroy(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  TPasses& passes =
      PassesOf(BenchmarkName(Visited ? "destroy-visited" : "destroy", "pugixml", shape));
  for (auto _ : state) {
    auto* document = new pugi::xml_document;
    if (!document->load_buffer(text.data(), text.size(), kPugixmlOptions)) {
      delete document;
      state.SkipWithError("pugixml could not read the input");
      break;
    }
    if (Visited) benchmark::DoNotOptimize(PugixmlVisit(*document));
    auto start = TClock::now();
    delete document;
    TimePass(state, passes, Seconds(start, TClock::now()));
  }
  SetInputBytes(state, text.size());
  ReportPasses(state, passes);
}

// The pugixml program's dump (bench/pugixml_run.cpp) into a buffer of 64 KiB that is counted
// and reused when full, as norvex's dump is measured into a counting sink.
class TCountingBuffer {
 public:
  void Append(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof buffer_) Drain();
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  std::size_t Total() {
    Drain();
    return bytes_;
  }

 private:
  void Drain() {
    benchmark::DoNotOptimize(buffer_);
    bytes_ += used_;
    used_ = 0;
  }
  char buffer_[64 * 1024];
  std::size_t used_ = 0;
  std::size_t bytes_ = 0;
};

std::size_t PugixmlDumpTree(pugi::xml_node root) {
  auto out = std::make_unique<TCountingBuffer>();
  AppendPugixmlDump(*out, root);
  return out->Total();
}

void PugixmlDump(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size(), kPugixmlOptions)) {
    state.SkipWithError("pugixml could not read the input");
    return;
  }
  TPasses& passes = PassesOf(BenchmarkName("dump", "pugixml", shape));
  std::size_t produced = 0;
  for (auto _ : state) {
    auto start = TClock::now();
    produced = PugixmlDumpTree(document);
    TimePass(state, passes, Seconds(start, TClock::now()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(produced));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["output_bytes"] = static_cast<double>(produced);
  ReportPasses(state, passes);
}

}  // namespace

void RegisterRealUseBenchmarks(const std::vector<TShape>& shapes) {
  static constexpr TPassBenchmark kBenchmarks[] = {
      {"realuse", "norvex", NorvexRealUse},
      {"realuse", "pugixml", PugixmlRealUse},
      {"destroy", "pugixml", PugixmlDestroy<false>},
      {"destroy-visited", "norvex", NorvexDestroyVisited},
      {"destroy-visited", "pugixml", PugixmlDestroy<true>},
      {"dump", "pugixml", PugixmlDump},
  };
  RegisterPassBenchmarks(kBenchmarks, shapes);
}

}  // namespace norvex::bench
