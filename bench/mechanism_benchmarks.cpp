// SPDX-License-Identifier: MIT
// What the reader's and the store's fast paths buy, each measured with the path switched off
// through the public interface:
// - read/norvex-parse: TXMLReader::ParseDocument on the caller's text, which the reader may not
//   write to, so it folds no reference in place (it copies a folded text instead), against
//   read/norvex (ReadXMLText: the reader's own copy, folded in place);
// - read/norvex-derived: a reader of a class derived from TXMLReader, which keeps no compact
//   attributes (every attribute is a node when read) and folds no reference while reading
//   (ResolveEntities does it after each node), on the caller's text;
// - readvisit/norvex-parse and readvisit/norvex-derived: the same reads, then every node
//   visited as real use visits it (compact attributes and held texts made into nodes on the
//   way), then the document deleted, all timed;
// - destroy/norvex-node-by-node and destroy-visited/norvex-node-by-node: the deletion of a
//   tree (visited or not) that also holds one node of the program's own making, which has the
//   store destroy the tree node by node instead of dropping its chunks.

#include <memory>
#include <string>

#include <norvex/dom/dom.h>
#include <norvex/platform/exception.h>
#include <norvex/reader/xml_reader.h>

#include "bench/bench_common.h"

namespace norvex::bench {

namespace {

// A reader of the program's own class: the reader keeps its fast paths for TXMLReader itself.
class TDerivedReader final : public TXMLReader {};

template <class TReader>
std::unique_ptr<TXMLDocument> Parse(const std::string& text) {
  TReader reader;
  try {
    reader.ParseDocument(text.c_str(), "corpus.xml");
  } catch (...) {
    delete reader.Document;
    throw;
  }
  return std::unique_ptr<TXMLDocument>(reader.Document);
}

// Reads the text with TREADER and, with VISIT, visits every node and deletes the document
// inside the timed pass (the deletion of a read that is not visited is left out, as for read).
template <class TReader, bool Visit>
void ReadWith(benchmark::State& state, TShape shape, const char* operation, const char* library) {
  const std::string& text = Corpus(shape);
  TPasses& passes = PassesOf(BenchmarkName(operation, library, shape));
  for (auto _ : state) {
    std::unique_ptr<TXMLDocument> document;
    auto start = TClock::now();
    if (!Guarded(state, [&] { document = Parse<TReader>(text); })) break;
    if (Visit) {
      if (!Guarded(state, [&] { benchmark::DoNotOptimize(VisitEveryNode(document.get())); })) {
        break;
      }
      document.reset();
    }
    TimePass(state, passes, Seconds(start, TClock::now()));
  }
  SetInputBytes(state, text.size());
  ReportPasses(state, passes);
}

void ReadParse(benchmark::State& state, TShape shape) {
  ReadWith<TXMLReader, false>(state, shape, "read", "norvex-parse");
}
void ReadDerived(benchmark::State& state, TShape shape) {
  ReadWith<TDerivedReader, false>(state, shape, "read", "norvex-derived");
}
void VisitParse(benchmark::State& state, TShape shape) {
  ReadWith<TXMLReader, true>(state, shape, "readvisit", "norvex-parse");
}
void VisitDerived(benchmark::State& state, TShape shape) {
  ReadWith<TDerivedReader, true>(state, shape, "readvisit", "norvex-derived");
}

// Only the `delete` is timed, of a tree read from the text (visited first with VISITED) with
// one comment of the program's own making appended to its document element.
template <bool Visited>
void DestroyNodeByNode(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  TPasses& passes = PassesOf(
      BenchmarkName(Visited ? "destroy-visited" : "destroy", "norvex-node-by-node", shape));
  for (auto _ : state) {
    std::unique_ptr<TXMLDocument> document;
    if (!Guarded(state, [&] { document = Parse<TXMLReader>(text); })) break;
    if (Visited &&
        !Guarded(state, [&] { benchmark::DoNotOptimize(VisitEveryNode(document.get())); })) {
      break;
    }
    TDOMNode* root = document->GetFirstChild();
    while (root && root->NodeType() != ELEMENT_NODE) root = root->NextSibling();
    if (!root) {
      state.SkipWithError("no document element");
      break;
    }
    root->AppendChild(new TDOMComment(document.get()));
    auto start = TClock::now();
    document.reset();
    TimePass(state, passes, Seconds(start, TClock::now()));
  }
  SetInputBytes(state, text.size());
  ReportPasses(state, passes);
}

}  // namespace

void RegisterMechanismBenchmarks(const std::vector<TShape>& shapes) {
  static constexpr TPassBenchmark kBenchmarks[] = {
      {"read", "norvex-parse", ReadParse},
      {"read", "norvex-derived", ReadDerived},
      {"readvisit", "norvex-parse", VisitParse},
      {"readvisit", "norvex-derived", VisitDerived},
      {"destroy", "norvex-node-by-node", DestroyNodeByNode<false>},
      {"destroy-visited", "norvex-node-by-node", DestroyNodeByNode<true>},
  };
  RegisterPassBenchmarks(kBenchmarks, shapes);
}

}  // namespace norvex::bench
