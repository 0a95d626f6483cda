#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the peer libraries, builds the benchmarks, measures norvex against its peers and
# prints the tables: whole program runs against the pugixml program and xmllint on one core
# and with the free cores (every process a run starts counted by run_all), five processes
# sharing five cores, the library side by side with pugixml on one core (read, write, dump,
# delete, real use; plain and tuned node memory; first pass and later ones), the in-memory
# suite (norvex_bench) and norvex's time per byte on hostile shapes (norvex_scaling).
#
#   bash scripts/bench-compare.sh [--size SIZE] [--reps N] [--runs N] [--rounds N]
#                                 [--before BUILD] [--mechanisms] [--no-install]
#                                 [--no-scaling] [--flat] [--update-docs]
#
#   --size SIZE    size of every generated input (K, M or G suffix); default 64M
#   --reps N       repetitions of every in-memory benchmark (the median is reported); default 5
#   --runs N       runs of every whole program run (the median is reported); default 5
#   --rounds N     rounds of the library side by side (separate processes, alternating; the
#                  median of the rounds' ratios); default 5
#   --before BUILD a bench build tree of an earlier commit: its app/norvex and
#                  bench/norvex_bench are measured beside this tree's, in the same rounds
#   --mechanisms   also measure what each fast path buys, switched off (builds the portable
#                  scanner in $NORVEX_BENCH_BUILD-portable too)
#   --no-install   skip bench/setup.sh (apt-get)
#   --no-scaling   skip the hostile-shape scaling runs
#   --flat         also run records, text and attributes from 8 MiB to 512 MiB (minutes, GiBs)
#   --update-docs  put the summary of the results into docs/performance.md
#
# Results go to bench/results/ (latest.md, its summary latest-summary.md, the JSON files and
# throughput.svg). The build
# directory is build/bench, or $NORVEX_BENCH_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

size=64M reps=5 runs=5 rounds=5 before= mechanisms=0 install=1 scaling=1 flat=0 update_docs=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift ;;
    --reps) reps=$2; shift ;;
    --runs) runs=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --before) before=$(cd "$2" && pwd); shift ;;
    --mechanisms) mechanisms=1 ;;
    --no-install) install=0 ;;
    --no-scaling) scaling=0 ;;
    --flat) flat=1 ;;
    --update-docs) update_docs=1 ;;
    -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "bench-compare.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
command_line="bash scripts/bench-compare.sh"
if [ "$size" != 64M ]; then command_line+=" --size $size"; fi
if [ "$reps" != 5 ]; then command_line+=" --reps $reps"; fi
if [ "$runs" != 5 ]; then command_line+=" --runs $runs"; fi
if [ "$rounds" != 5 ]; then command_line+=" --rounds $rounds"; fi
if [ -n "$before" ]; then command_line+=" --before BUILD"; fi
if [ $flat = 1 ]; then command_line+=" --flat"; fi
if [ $mechanisms = 1 ]; then command_line+=" --mechanisms"; fi

if [ $install = 1 ]; then bash bench/setup.sh; fi

# The commit being measured; other work in the tree that is not committed yet is built too.
revision=$(git -C "$root" log -1 --format='%h %s' 2>/dev/null || echo '?')
build=${NORVEX_BENCH_BUILD:-$root/build/bench}
echo "== building the benchmarks in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEX_BUILD_BENCH=ON \
  -DNORVEX_BUILD_TESTS=OFF -DNORVEX_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target norvex norvex_bench norvex_corpus norvex_scaling pugixml_peak \
  pugixml_run floor_run run_all
before_norvex=() before_bench=() before_run=()
if [ -n "$before" ]; then
  before_norvex=(--norvex-before "$before/app/norvex")
  before_bench=(--bench-before "$before/bench/norvex_bench")
  before_run=(--norvex-before "$before/app/norvex")
fi

results=$root/bench/results
mkdir -p "$results"
corpora=$(mktemp -d "${TMPDIR:-/tmp}/norvex-bench.XXXXXX")
trap 'rm -rf "$corpora"' EXIT

echo "== generating the inputs ($size each)" >&2
for shape in records text attributes wide deep; do
  "$build/bench/norvex_corpus" "$shape" "$size" "$corpora/$shape.xml"
done

# The fast paths switched off (norvex-parse, norvex-derived, norvex-node-by-node) are left to
# --mechanisms, which runs them beside their references in processes of their own.
# The repetitions of one benchmark run back to back: interleaving them with the peers' would
# have each library find the others' freed memory in the process, which changes what a read
# costs in page faults.
echo "== in-memory benchmarks (median of $reps)" >&2
"$build/bench/norvex_bench" --corpus_bytes="$size" --benchmark_repetitions="$reps" \
  --benchmark_min_time=0.2 --benchmark_display_aggregates_only=true \
  '--benchmark_filter=-/norvex-(parse|derived|node-by-node)/' \
  --benchmark_out="$results/latest-bench.json" --benchmark_out_format=json >&2

# The library's ratios: norvex's (plain and tuned memory) and pugixml's benchmarks in
# processes of their own, run side by side in alternating rounds on one core. In the suite
# above they run minutes apart, and the machine's speed moves between such moments.
echo "== the library side by side on one core ($rounds rounds)" >&2
python3 scripts/bench_report.py pairs --bench "$build/bench/norvex_bench" "${before_bench[@]}" \
  --size "$size" --rounds "$rounds" --reps "$reps" --out "$results/latest-pairs.json"
# The same with glibc as a program finds it: what reading into fresh memory and deleting cost
# where freed memory goes back to the system.
echo "== the library side by side on one core, glibc's default heap ($rounds rounds)" >&2
python3 scripts/bench_report.py pairs --bench "$build/bench/norvex_bench" "${before_bench[@]}" \
  --size "$size" --rounds "$rounds" --reps "$reps" --heap default \
  --operations read destroy destroy-visited realuse --out "$results/latest-pairs-default-heap.json"

echo "== whole runs on one core and with the free cores (median of $runs)" >&2
python3 scripts/bench_report.py wholerun --runs "$runs" --run-all "$build/bench/run_all" \
  --norvex "$build/app/norvex" "${before_norvex[@]}" \
  --pugixml-peak "$build/bench/pugixml_peak" --pugixml-run "$build/bench/pugixml_run" \
  --floor "$build/bench/floor_run" --out "$results/latest-wholerun.json" \
  "$corpora/records.xml" "$corpora/text.xml" "$corpora/attributes.xml" \
  "$corpora/wide.xml" "$corpora/deep.xml"

echo "== five processes sharing five cores" >&2
python3 scripts/bench_report.py throughput --run-all "$build/bench/run_all" \
  --norvex "$build/app/norvex" "${before_run[@]}" --pugixml-run "$build/bench/pugixml_run" \
  --out "$results/latest-throughput.json" \
  "$corpora/records.xml" "$corpora/text.xml" "$corpora/attributes.xml"

mechanisms_json=$results/latest-mechanisms.json
if [ $mechanisms = 1 ]; then
  echo "== the fast paths switched off" >&2
  portable=$build-portable
  cmake -S "$root" -B "$portable" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEX_BUILD_BENCH=ON \
    -DNORVEX_BUILD_TESTS=OFF -DNORVEX_BUILD_EXAMPLES=OFF -DNORVEX_PORTABLE_SCAN=ON >/dev/null
  cmake --build "$portable" --target norvex_bench
  python3 scripts/bench_report.py mechanisms --bench "$build/bench/norvex_bench" \
    --portable-bench "$portable/bench/norvex_bench" --size "$size" --out "$mechanisms_json"
else
  rm -f "$mechanisms_json"
fi

scaling_md=$results/latest-scaling.md
if [ $scaling = 1 ]; then
  echo "== scaling on hostile shapes" >&2
  {
    echo "Hostile shapes at 1, 2, 4 and 8 MiB (\`norvex_scaling --base=1M --steps=4 --budget=60\`):"
    "$build/bench/norvex_scaling" --base=1M --steps=4 --reps=3 --budget=60
    if [ $flat = 1 ]; then
      echo
      echo "The regular corpora from 8 MiB to 512 MiB (\`norvex_scaling --base=8M --steps=7 --shapes=records,text,attributes --reps=1\`):"
      "$build/bench/norvex_scaling" --base=8M --steps=7 --reps=1 --budget=600 \
        --shapes=records,text,attributes
    fi
  } > "$scaling_md"
else
  rm -f "$scaling_md"
fi

python3 scripts/bench_report.py report "$results/latest-bench.json" \
  --wholerun-json "$results/latest-wholerun.json" \
  --pairs-json "$results/latest-pairs.json" "$results/latest-pairs-default-heap.json" \
  --throughput-json "$results/latest-throughput.json" --mechanisms-json "$mechanisms_json" \
  --scaling "$scaling_md" \
  --markdown "$results/latest.md" --summary "$results/latest-summary.md" \
  --svg "$results/throughput.svg" \
  --svg-link throughput.svg --command-line "$command_line" --revision "$revision"

if [ $update_docs = 1 ]; then
  python3 scripts/bench_report.py docs --doc docs/performance.md \
    --markdown "$results/latest-summary.md"
  echo "== docs/performance.md updated" >&2
fi
