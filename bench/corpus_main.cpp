// SPDX-License-Identifier: MIT
// norvex_corpus: writes one generated benchmark input to a file, for the whole-run comparison
// and for looking at the inputs.
//   norvex_corpus SHAPE SIZE OUTPUT [SEED [MAXDEPTH]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: norvex_corpus SHAPE SIZE OUTPUT [SEED [MAXDEPTH]]\n  shapes:");
  for (auto list : {&norvex::bench::PeerShapes(), &norvex::bench::ScalingShapes()}) {
    for (auto shape : *list) {
      std::fprintf(stderr, " %s", std::string(norvex::bench::ShapeName(shape)).c_str());
    }
  }
  std::fprintf(stderr, "\n  SIZE: bytes, or with a K, M or G suffix (binary multiples)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace norvex::bench;
  if (argc < 4 || argc > 6) return Usage();
  auto shape = ShapeByName(argv[1]);
  auto bytes = ParseByteCount(argv[2]);
  if (!shape || !bytes) return Usage();
  TCorpusOptions options;
  options.Shape = *shape;
  options.Bytes = *bytes;
  if (argc > 4) options.Seed = std::strtoull(argv[4], nullptr, 10);
  if (argc > 5) options.MaxDepth = std::strtoull(argv[5], nullptr, 10);
  std::string text = GenerateCorpus(options);

  std::FILE* file = std::fopen(argv[3], "wb");
  if (!file) {
    std::perror(argv[3]);
    return 1;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
