#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the "before" of a comparison: the library and program of an earlier COMMIT with this
# tree's benchmarks (bench/), so that both sides are measured by the same benchmark code. The
# commit is exported (git archive) into DIR/src and built in DIR/build; pass DIR/build to
# `bash scripts/bench-compare.sh --before DIR/build`. Benchmarks of operations the earlier
# library does not have yet (the lookups by name and by tag) are left out of its build.
#
#   bash scripts/bench-build-before.sh COMMIT DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/bench-build-before.sh COMMIT DIR" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
root=$(pwd)
commit=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
rm -rf "$dir/src"
mkdir -p "$dir/src"
git -C "$root" archive "$commit" | tar -x -C "$dir/src"
rm -rf "$dir/src/bench"
cp -r "$root/bench" "$dir/src/bench"
rm -rf "$dir/src/bench/results"
if ! grep -q GetElementsByTagName "$dir/src/dom/include/norvex/dom/document.h"; then
  cat > "$dir/src/bench/lookup_benchmarks.cpp" <<'CPP'
// The library of this commit has no lookups by name and by tag to measure.
#include "bench/bench_common.h"
namespace norvex::bench {
void RegisterLookupBenchmarks(const std::vector<TShape>&) {}
}  // namespace norvex::bench
CPP
fi
cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEX_BUILD_BENCH=ON \
  -DNORVEX_BUILD_TESTS=OFF -DNORVEX_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$dir/build" --target norvex norvex_bench
echo "== built $commit in $dir/build" >&2
