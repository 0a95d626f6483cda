// SPDX-License-Identifier: MIT
// norvex_bench: norvex and the peer libraries side by side on the same generated inputs.
//   norvex_bench [--corpus_bytes=SIZE] [--corpus_shapes=records,text,...] [benchmark flags]
// SIZE takes a K, M or G suffix (binary multiples); the default is 64M. Every input is
// generated once, on first use, and shared by all benchmarks of the run.

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_common.h"

namespace norvex::bench {

std::size_t& CorpusBytes() {
  static std::size_t bytes = std::size_t{64} << 20;
  return bytes;
}

const std::string& Corpus(TShape shape) {
  static std::map<TShape, std::string> corpora;
  auto found = corpora.find(shape);
  if (found != corpora.end()) return found->second;
  TCorpusOptions options;
  options.Shape = shape;
  options.Bytes = CorpusBytes();
  return corpora.emplace(shape, GenerateCorpus(options)).first->second;
}

namespace {

bool TakeFlag(std::string_view argument, std::string_view flag, std::string_view& value) {
  if (argument.size() <= flag.size() || argument.substr(0, flag.size()) != flag ||
      argument[flag.size()] != '=') {
    return false;
  }
  value = argument.substr(flag.size() + 1);
  return true;
}

std::vector<TShape> ParseShapes(std::string_view list) {
  std::vector<TShape> shapes;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    auto shape = ShapeByName(name);
    if (!shape) {
      std::fprintf(stderr, "norvex_bench: unknown shape '%.*s'\n", static_cast<int>(name.size()),
                   name.data());
      std::exit(2);
    }
    shapes.push_back(*shape);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return shapes;
}

}  // namespace

}  // namespace norvex::bench

int main(int argc, char** argv) {
  using namespace norvex::bench;
  // Every library keeps the memory it freed for its next iteration: glibc is told not to give
  // heap memory back to the system between iterations, as norvex's store keeps its chunks.
  // Without this, the peers' timings depend on what earlier benchmarks did to glibc's
  // thresholds (a freed large block raises them), and they pay page faults in every iteration.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  std::vector<TShape> shapes = PeerShapes();
  // Take our own flags out before Google Benchmark sees the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view value;
    if (TakeFlag(argv[i], "--corpus_bytes", value)) {
      auto bytes = ParseByteCount(value);
      if (!bytes || *bytes == 0) {
        std::fprintf(stderr, "norvex_bench: bad --corpus_bytes '%s'\n", argv[i]);
        return 2;
      }
      CorpusBytes() = *bytes;
    } else if (TakeFlag(argv[i], "--corpus_shapes", value)) {
      shapes = ParseShapes(value);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;

  benchmark::AddCustomContext("corpus_bytes", std::to_string(CorpusBytes()));
  RegisterNorvexBenchmarks(shapes);
  RegisterPeerBenchmarks(shapes);
  RegisterLookupBenchmarks(shapes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
