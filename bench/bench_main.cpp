// SPDX-License-Identifier: MIT
// norvex_bench: norvex and the peer libraries side by side on the same generated inputs.
//   norvex_bench [--corpus_bytes=SIZE] [--corpus_shapes=records,text,...]
//                [--node_memory=plain|forwarding|tuned] [--heap=kept|default]
//                [benchmark flags]
// SIZE takes a K, M or G suffix (binary multiples); the default is 64M. Every input is
// generated once, on first use, and shared by all benchmarks of the run. The node memory is
// the library's plain one by default; forwarding installs a provider that hands every request
// to the plain one (the same heap, but a provider of the program's own, which the library does
// not fault in ahead); tuned installs the tuned node memory before the first document is made
// (as the program does) and shuts it down after the last benchmark. The heap
// is kept (see main) unless --heap=default.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <norvex/dom/node_memory.h>

#include "bench/bench_common.h"
#if NORVEX_BENCH_TUNED
#include <norvex/tuned/tuned_memory.h>
#endif

namespace norvex::bench {
namespace {

// The library's own provider behind one of the program's: the same blocks, none of them
// faulted in ahead by the library.
class TForwardingNodeMemory final : public TNodeMemory {
 public:
  void* Allocate(std::size_t size) override { return DefaultNodeMemory().Allocate(size); }
  void Free(void* block, std::size_t size) noexcept override {
    DefaultNodeMemory().Free(block, size);
  }
};

}  // namespace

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

// The temporary files of CorpusFile, removed when the run ends.
struct TCorpusFiles {
  ~TCorpusFiles() {
    for (const auto& [shape, path] : paths) std::remove(path.c_str());
  }
  std::map<TShape, std::string> paths;
};

TCorpusFiles& CorpusFiles() {
  static TCorpusFiles files;
  return files;
}

}  // namespace

const std::string& CorpusFile(TShape shape) {
  auto& paths = CorpusFiles().paths;
  auto found = paths.find(shape);
  if (found != paths.end()) return found->second;
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory && *directory ? directory : "/tmp") + "/norvex-bench-" +
                     std::string(ShapeName(shape)) + "-XXXXXX.xml";
  const int fd = ::mkstemps(path.data(), 4);
  const std::string& text = Corpus(shape);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (!written) {
    std::fprintf(stderr, "norvex_bench: cannot write the temporary file %s\n", path.c_str());
    std::exit(2);
  }
  return paths.emplace(shape, std::move(path)).first->second;
}

TPasses& PassesOf(std::string_view name) {
  static std::map<std::string, TPasses, std::less<>> passes;
  auto found = passes.find(name);
  if (found == passes.end()) found = passes.emplace(std::string(name), TPasses{}).first;
  return found->second;
}

void ReportPasses(benchmark::State& state, const TPasses& passes) {
  if (passes.seconds.empty()) return;
  state.counters["first_seconds"] = passes.seconds.front();
  state.counters["passes"] = static_cast<double>(passes.seconds.size());
  std::vector<double> later(passes.seconds.begin() + 1, passes.seconds.end());
  if (later.empty()) return;
  std::sort(later.begin(), later.end());
  const std::size_t middle = later.size() / 2;
  state.counters["later_seconds"] =
      later.size() % 2 ? later[middle] : (later[middle - 1] + later[middle]) / 2;
  state.counters["later_slowest_seconds"] = later.back();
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
  std::vector<TShape> shapes = PeerShapes();
  std::string_view nodeMemory = "plain";
  std::string_view heap = "kept";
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
    } else if (TakeFlag(argv[i], "--node_memory", value)) {
      nodeMemory = value;
    } else if (TakeFlag(argv[i], "--heap", value)) {
      heap = value;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  // Every library keeps the memory it freed for its next iteration: glibc is told not to give
  // heap memory back to the system between iterations (blocks up to 32 MiB come from the heap,
  // which is never trimmed). Without this, the peers' timings depend on what earlier
  // benchmarks did to glibc's thresholds (a freed large block raises them), and they pay page
  // faults in every iteration. --heap=default leaves glibc as a program finds it: large blocks
  // mapped and unmapped, freed memory given back.
  if (heap == "kept") {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  } else if (heap != "default") {
    std::fprintf(stderr, "norvex_bench: --heap takes kept or default, not '%.*s'\n",
                 static_cast<int>(heap.size()), heap.data());
    return 2;
  }
#if NORVEX_BENCH_TUNED
  const bool tuned = nodeMemory == "tuned";
  if (tuned) norvex::TTunedNodeMemory::Install();
#else
  const bool tuned = false;
#endif
  static TForwardingNodeMemory forwarding;
  if (nodeMemory == "forwarding") SetNodeMemory(&forwarding);
  if (nodeMemory != "plain" && nodeMemory != "forwarding" && !tuned) {
    std::fprintf(stderr, "norvex_bench: --node_memory takes plain, forwarding%s, not '%.*s'\n",
                 NORVEX_BENCH_TUNED ? " or tuned" : "", static_cast<int>(nodeMemory.size()),
                 nodeMemory.data());
    return 2;
  }

  benchmark::AddCustomContext("corpus_bytes", std::to_string(CorpusBytes()));
  benchmark::AddCustomContext("node_memory", std::string(nodeMemory));
  benchmark::AddCustomContext("heap", std::string(heap));
  RegisterNorvexBenchmarks(shapes);
  RegisterPeerBenchmarks(shapes);
  RegisterLookupBenchmarks(shapes);
  RegisterRealUseBenchmarks(shapes);
  RegisterMechanismBenchmarks(shapes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#if NORVEX_BENCH_TUNED
  if (tuned) norvex::TTunedNodeMemory::Shutdown();
#endif
  return 0;
}
