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
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
