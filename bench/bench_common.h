// SPDX-License-Identifier: MIT
#pragma once
// What the benchmark sources share: the generated inputs, held once per run so every library
// reads the same bytes, and small timing helpers.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>

#include <norvex/platform/text_sink.h>
#include "bench/corpus.h"

namespace norvex::bench {

// Size of every generated input; set from --corpus_bytes before the benchmarks run.
std::size_t& CorpusBytes();
// The input of SHAPE at CorpusBytes(), generated on first use and then kept for the run.
const std::string& Corpus(TShape shape);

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

}  // namespace norvex::bench
