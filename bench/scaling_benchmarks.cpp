// SPDX-License-Identifier: MIT
// norvex_scaling_bench: Google Benchmark over the hostile shapes at n, 2n, 4n and 8n bytes,
// reading, dumping and writing each, with the time per input byte as a counter.
// A cost that grows faster than the input shows as ns_per_byte rising with the size.
//
//   norvex_scaling_bench [--scaling_base=SIZE] [benchmark flags]
//
// SIZE takes a K, M or G suffix; the default is 1M. Names are OPERATION/SHAPE/BYTES. The
// process-per-size runner norvex_scaling adds crash isolation, peak memory and the cost of
// destroying the tree to the same measurements.
//
// map/setitem_lookup/N: a named node map of N entries (N = 4096 to 8 * 4096) where each step
// gives one position another name through SetItem and then looks a name up through
// SetNamedItem, with the time per step as ns_per_op: a lookup that rebuilt the name index
// after each SetItem shows as ns_per_op growing with N. map/rename_lookup/N: the same map,
// where each step renames a node that no map holds and then looks a name up.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "bench/bench_common.h"

namespace norvex::bench {

namespace {

// The input of SHAPE at BYTES, generated on first use and kept for the run.
const std::string& Input(TShape shape, std::size_t bytes) {
  static std::map<std::pair<TShape, std::size_t>, std::string> inputs;
  auto found = inputs.find({shape, bytes});
  if (found != inputs.end()) return found->second;
  TCorpusOptions options;
  options.Shape = shape;
  options.Bytes = bytes;
  return inputs.emplace(std::make_pair(shape, bytes), GenerateCorpus(options)).first->second;
}

std::unique_ptr<TXMLDocument> Read(const std::string& text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "scaling.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

void Finish(benchmark::State& state, std::size_t bytes, double seconds) {
  SetInputBytes(state, bytes);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_byte"] = iterations > 0 ? seconds * 1e9 / iterations / bytes : 0;
}

enum class TOperation { Read, Dump, Write };

void Measure(benchmark::State& state, TShape shape, std::size_t bytes, TOperation operation) {
  const std::string& text = Input(shape, bytes);
  std::unique_ptr<TXMLDocument> document;
  if (operation == TOperation::Dump || operation == TOperation::Write) document = Read(text);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = TClock::now();
    switch (operation) {
      case TOperation::Read:
        benchmark::DoNotOptimize(document = Read(text));
        break;
      case TOperation::Dump: {
        TCountingSink sink;
        DumpNode(document.get(), "| ", sink);
        benchmark::DoNotOptimize(sink.Bytes);
        break;
      }
      case TOperation::Write: {
        TCountingSink sink;
        WriteXML(document.get(), sink);
        benchmark::DoNotOptimize(sink.Bytes);
        break;
      }
    }
    const auto stop = TClock::now();
    seconds += Seconds(start, stop);
    state.SetIterationTime(Seconds(start, stop));
    if (operation == TOperation::Read) document.reset();  // outside the timed part
  }
  Finish(state, bytes, seconds);
}

// Runs STEP kSteps times per benchmark iteration, each followed by a lookup by name on MAP (a new
// node of a name at a random position takes that node's place, and the node found goes back
// there), and reports the time per step as ns_per_op.
template <typename TStep>
void TimeMapSteps(benchmark::State& state, TXMLDocument& document, TDOMNamedNodeMap& map,
                  std::int32_t count, TStep step) {
  std::uint32_t random = 12345;
  const std::int32_t kSteps = 4096;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = TClock::now();
    for (std::int32_t i = 0; i < kSteps; ++i) {
      random = random * 1664525u + 1013904223u;
      step(random, i);
      const auto looked = static_cast<std::int32_t>((random >> 4) % count);
      std::unique_ptr<TDOMNode> probe(document.CreateEntity(map[looked]->NodeName()));
      TDOMNode* found = map.SetNamedItem(probe.get());
      map.SetItem(looked, found);
      benchmark::DoNotOptimize(found);
    }
    const auto stop = TClock::now();
    seconds += Seconds(start, stop);
    state.SetIterationTime(Seconds(start, stop));
  }
  const double steps = static_cast<double>(state.iterations()) * kSteps;
  state.counters["ns_per_op"] = steps > 0 ? seconds * 1e9 / steps : 0;
}

// Alternating renames by position and lookups by name on a map of COUNT entries.
void MeasureMapSetItem(benchmark::State& state, std::int32_t count) {
  TXMLDocument document;
  TDOMNamedNodeMap map(&document);
  // Two nodes per position, named apart: SetItem swaps them, so every step renames a position.
  std::vector<std::unique_ptr<TDOMNode>> first, second;
  for (std::int32_t i = 0; i < count; ++i) {
    first.emplace_back(document.CreateEntity("first-" + std::to_string(i)));
    second.emplace_back(document.CreateEntity("second-" + std::to_string(i)));
    map.Add(first.back().get());
  }
  std::vector<bool> swapped(static_cast<std::size_t>(count), false);
  TimeMapSteps(state, document, map, count, [&](std::uint32_t random, std::int32_t) {
    const auto position = static_cast<std::int32_t>((random >> 8) % count);
    const bool other = !swapped[position];
    swapped[position] = other;
    map.SetItem(position, (other ? second : first)[position].get());
  });
}

// Renames of a node outside the map alternating with lookups, on a map of COUNT entries.
void MeasureMapRename(benchmark::State& state, std::int32_t count) {
  TXMLDocument document;
  TDOMNamedNodeMap map(&document);
  std::vector<std::unique_ptr<TDOMNode>> nodes;
  for (std::int32_t i = 0; i < count; ++i) {
    nodes.emplace_back(document.CreateEntity("node-" + std::to_string(i)));
    map.Add(nodes.back().get());
  }
  std::unique_ptr<TDOMNode> outside(document.CreateEntity("outside"));
  const std::string names[] = {"outside-a", "outside-b"};
  TimeMapSteps(state, document, map, count,
               [&](std::uint32_t, std::int32_t i) { outside->SetNodeName(names[i & 1]); });
}

}  // namespace
}  // namespace norvex::bench

int main(int argc, char** argv) {
  using namespace norvex::bench;
  std::size_t base = std::size_t{1} << 20;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    constexpr std::string_view kFlag = "--scaling_base=";
    if (argument.substr(0, kFlag.size()) == kFlag) {
      const auto bytes = ParseByteCount(argument.substr(kFlag.size()));
      if (!bytes || *bytes == 0) {
        std::fprintf(stderr, "norvex_scaling_bench: bad %s\n", argv[i]);
        return 2;
      }
      base = *bytes;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  static constexpr std::pair<const char*, TOperation> kOperations[] = {
      {"read", TOperation::Read}, {"dump", TOperation::Dump}, {"write", TOperation::Write}};
  for (TShape shape : ScalingShapes()) {
    for (const auto& [operation, code] : kOperations) {
      for (std::size_t factor : {1, 2, 4, 8}) {
        const std::size_t bytes = base * factor;
        const std::string name = std::string(operation) + "/" + std::string(ShapeName(shape)) +
                                 "/" + std::to_string(bytes);
        benchmark::RegisterBenchmark(name.c_str(), Measure, shape, bytes, code)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  using TMapCase = void (*)(benchmark::State&, std::int32_t);
  const std::pair<const char*, TMapCase> mapCases[] = {{"map/setitem_lookup/", MeasureMapSetItem},
                                                       {"map/rename_lookup/", MeasureMapRename}};
  for (const auto& [prefix, measure] : mapCases) {
    for (std::int32_t factor : {1, 2, 4, 8}) {
      const std::int32_t count = 4096 * factor;
      const std::string name = prefix + std::to_string(count);
      benchmark::RegisterBenchmark(name.c_str(), measure, count)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
