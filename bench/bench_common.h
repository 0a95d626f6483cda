// SPDX-License-Identifier: MIT
#pragma once
// What the benchmark sources share: the generated inputs, held once per run so every library
// reads the same bytes, and small timing helpers.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <norvex/dom/node.h>
#include <norvex/platform/exception.h>
#include <norvex/platform/text_sink.h>
#include "bench/corpus.h"

namespace norvex::bench {

// Size of every generated input; set from --corpus_bytes before the benchmarks run.
std::size_t& CorpusBytes();
// The input of SHAPE at CorpusBytes(), generated on first use and then kept for the run.
const std::string& Corpus(TShape shape);

// The path of a temporary file holding Corpus(SHAPE), written on first use and removed when
// the run ends: the input of the benchmarks that read a file.
const std::string& CorpusFile(TShape shape);

// The passes of the benchmark NAME (OPERATION/LIBRARY/SHAPE) in this process, in the order
// they ran. Google Benchmark calls a benchmark's function several times (runs that size the
// count of iterations, one run per repetition), and only the first pass of all finds no memory
// that an earlier pass of it gave back; so the passes are kept here, across those calls.
struct TPasses {
  std::vector<double> seconds;
};
TPasses& PassesOf(std::string_view name);

// Sets the time of the pass just measured and keeps it.
inline void TimePass(benchmark::State& state, TPasses& passes, double seconds) {
  state.SetIterationTime(seconds);
  passes.seconds.push_back(seconds);
}

// The passes of one run of a benchmark that times the destruction of a tree. Each pass reads
// a tree first, untimed; a destruction that takes microseconds would otherwise have Google
// Benchmark read thousands of trees to fill its minimum time.
inline constexpr benchmark::IterationCount kDestroyPasses = 2;

// Puts the passes so far into counters that every run reports: first_seconds (the first
// pass), later_seconds and later_slowest_seconds (the median and the slowest of the passes
// after it) and passes (how many).
void ReportPasses(benchmark::State& state, const TPasses& passes);

// A sink that only counts what it is given, so a serialiser's cost is measured without I/O.
class TCountingSink final : public TTextSink {
 public:
  void Write(std::string_view text) override { Bytes += text.size(); }
  std::size_t Bytes = 0;
};

using TClock = std::chrono::steady_clock;

inline double Seconds(TClock::time_point start, TClock::time_point stop) {
  return std::chrono::duration<double>(stop - start).count();
}

// Records the input bytes per iteration as the benchmark's throughput.
inline void SetInputBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["input_bytes"] = static_cast<double>(bytes);
}

// Records the bytes a serialiser produced per iteration as an extra rate.
inline void SetOutputBytes(benchmark::State& state, std::size_t bytes) {
  state.counters["output_bytes"] = static_cast<double>(bytes);
  state.counters["output_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// Registration of each group of benchmarks for SHAPES; names are OPERATION/LIBRARY/SHAPE.
void RegisterPeerBenchmarks(const std::vector<TShape>& shapes);
void RegisterNorvexBenchmarks(const std::vector<TShape>& shapes);
// Lookups by name and by index, norvex against pugixml (the attributes and records shapes).
void RegisterLookupBenchmarks(const std::vector<TShape>& shapes);
// Real use, norvex against pugixml: a file read, every node visited, the document deleted;
// the deletion alone of a tree visited or not; pugixml's structure dump.
void RegisterRealUseBenchmarks(const std::vector<TShape>& shapes);

// The reader's and the store's fast paths, each switched off through the public interface.
void RegisterMechanismBenchmarks(const std::vector<TShape>& shapes);
// Every node under and including ROOT in document order, as real use visits it: every node's
// name, every attribute's name and value through GetAttributes(), Item(i) and GetNodeValue(),
// every text's value. Returns the bytes seen.
std::size_t VisitEveryNode(const TDOMNode* root);

// Runs BODY, turning a norvex exception into a skipped benchmark with its message.
template <class TBody>
bool Guarded(benchmark::State& state, TBody&& body) {
  try {
    body();
    return true;
  } catch (const Exception& error) {
    std::string message = std::string(error.ClassName()) + ": " + std::string(error.Message());
    state.SkipWithError(message.c_str());
    return false;
  }
}

// The name of a benchmark: OPERATION/LIBRARY/SHAPE.
inline std::string BenchmarkName(std::string_view operation, std::string_view library,
                                 TShape shape) {
  std::string name(operation);
  name += '/';
  name += library;
  name += '/';
  name += ShapeName(shape);
  return name;
}

// A benchmark of one operation of one library, run for each shape.
struct TPassBenchmark {
  std::string_view Operation;
  std::string_view Library;
  void (*Function)(benchmark::State&, TShape);
};

// Registers each of BENCHMARKS for each of SHAPES, timed by its passes in milliseconds; the
// destroy operations take kDestroyPasses passes (each needs a fresh tree).
inline void RegisterPassBenchmarks(std::span<const TPassBenchmark> benchmarks,
                                   const std::vector<TShape>& shapes) {
  for (TShape shape : shapes) {
    for (const TPassBenchmark& entry : benchmarks) {
      const std::string name = BenchmarkName(entry.Operation, entry.Library, shape);
      auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), entry.Function, shape);
      benchmark->Unit(benchmark::kMillisecond)->UseManualTime();
      if (entry.Operation.starts_with("destroy")) benchmark->Iterations(kDestroyPasses);
    }
  }
}

}  // namespace norvex::bench
