#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Smoke run of the benchmarks for CI: builds them in BUILD_DIR (configuring it when needed),
# runs every benchmark once on small inputs and fails when any of them cannot run (a peer or
# norvex refusing an input, a missing benchmark), then runs the scaling, whole-run and report
# steps on small inputs. Takes well under a minute; it checks that the benchmarks work, not
# how fast anything is.
#
#   bash bench/smoke.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: bench/smoke.sh BUILD_DIR" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
root=$(pwd)
build=$1

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEX_BUILD_BENCH=ON \
    -DNORVEX_BUILD_TESTS=OFF -DNORVEX_BUILD_EXAMPLES=OFF
else
  cmake -S "$root" -B "$build" -DNORVEX_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target norvex norvex_bench norvex_corpus norvex_scaling norvex_scaling_bench \
  pugixml_peak pugixml_run floor_run run_all

work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-bench-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== bench smoke: the generator is deterministic and reaches the size asked for"
for shape in records text attributes deep wide one-element-attributes one-name-attributes \
             long-text references long-comment; do
  "$build/bench/norvex_corpus" "$shape" 100K "$work/a.xml"
  "$build/bench/norvex_corpus" "$shape" 100K "$work/b.xml"
  cmp -s "$work/a.xml" "$work/b.xml" || { echo "$shape: two runs differ" >&2; exit 1; }
  [ "$(stat -c %s "$work/a.xml")" -ge 102400 ] || { echo "$shape: shorter than asked" >&2; exit 1; }
  "$build/bench/norvex_corpus" "$shape" 100K "$work/c.xml" 2
  if cmp -s "$work/a.xml" "$work/c.xml" && [ "$shape" != one-element-attributes ] &&
     [ "$shape" != one-name-attributes ] && [ "$shape" != wide ]; then
    echo "$shape: the seed changes nothing" >&2; exit 1
  fi
done

echo "== bench smoke: every benchmark on 64 KiB inputs"
"$build/bench/norvex_bench" --corpus_bytes=64K --benchmark_min_time=0.01 \
  --benchmark_repetitions=2 --benchmark_out="$work/bench.json" --benchmark_out_format=json \
  >"$work/bench.txt"
python3 scripts/bench_report.py report "$work/bench.json" --check --svg "$work/chart.svg" \
  >"$work/report.md"
grep -q "<svg" "$work/chart.svg"

echo "== bench smoke: the library side by side, one round on 64 KiB inputs"
python3 scripts/bench_report.py pairs --bench "$build/bench/norvex_bench" --size 64K \
  --rounds 1 --reps 1 --min-time 0.01 --out "$work/pairs.json"
python3 scripts/bench_report.py pairs --bench "$build/bench/norvex_bench" --size 64K \
  --rounds 1 --reps 1 --min-time 0.01 --heap default --operations destroy-visited realuse \
  --out "$work/pairs-default-heap.json"
python3 scripts/bench_report.py report "$work/bench.json" \
  --pairs-json "$work/pairs.json" "$work/pairs-default-heap.json" >"$work/report-pairs.md"
for operation in "read" "write" "dump" "delete document" "real use"; do
  grep -q "^| $operation" "$work/report-pairs.md" ||
    { echo "the report of the pairs has no $operation" >&2; exit 1; }
done

echo "== bench smoke: scaling on hostile shapes, 16 and 32 KiB"
"$build/bench/norvex_scaling" --base=16K --steps=2 --reps=1 --budget=30 | tee "$work/scaling.md"
grep -q "every size ran" "$work/scaling.md"
"$build/bench/norvex_scaling_bench" --scaling_base=16K --benchmark_min_time=0.001 \
  --benchmark_format=json > "$work/scaling.json"
python3 - "$work/scaling.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
bad = [r["name"] for r in runs
       if r.get("error_occurred") or ("ns_per_byte" not in r and "ns_per_op" not in r)]
if len(runs) < 12 or bad:
    sys.exit("scaling benchmarks failed: %d ran, bad: %s" % (len(runs), ", ".join(bad)))
PY

echo "== bench smoke: run_all waits for what a command leaves running"
"$build/bench/run_all" -o "$work/run_all.json" sh -c '(sleep 0.3 &) ; exit 3' && status=0 || status=$?
python3 - "$work/run_all.json" "$status" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
if int(sys.argv[2]) != 3 or report["status"] != 3:
    sys.exit(f"run_all: exit status {sys.argv[2]}, reported {report['status']}, not 3")
if report["wall"] < 0.25 or report["main"] > 0.2 or report["processes"] < 2:
    sys.exit(f"run_all did not wait for the process left behind: {report}")
PY

echo "== bench smoke: whole runs on a 256 KiB records file, one core and free cores"
"$build/bench/norvex_corpus" records 256K "$work/records.xml"
python3 scripts/bench_report.py wholerun --runs 1 --run-all "$build/bench/run_all" \
  --norvex "$build/app/norvex" \
  --pugixml-peak "$build/bench/pugixml_peak" --pugixml-run "$build/bench/pugixml_run" \
  --floor "$build/bench/floor_run" --spread-runs 2 --out "$work/wholerun.json" "$work/records.xml"
python3 - "$work/wholerun.json" <<'PY'
import json, sys
modes = json.load(open(sys.argv[1]))["modes"]
bad = [f"{mode}: {name}: {label}" for mode, data in modes.items()
       for name, runs in data["files"].items() for label, run in runs.items()
       if isinstance(run, dict) and label != "floor_sizes" and not run.get("ok")]
if len(modes) != 2 or bad:
    sys.exit(f"whole runs failed: {len(modes)} modes; " + ", ".join(bad))
PY
python3 scripts/bench_report.py throughput --run-all "$build/bench/run_all" --runs 5 --rounds 1 \
  --norvex "$build/app/norvex" --pugixml-run "$build/bench/pugixml_run" \
  --out "$work/throughput.json" "$work/records.xml"
python3 scripts/bench_report.py report "$work/bench.json" --wholerun-json "$work/wholerun.json" \
  --throughput-json "$work/throughput.json" > "$work/report-runs.md"
grep -q "One core" "$work/report-runs.md"

echo "== bench smoke: the pugixml program does norvex's work (same outputs on records)"
mkdir -p "$work/norvex" "$work/pugixml"
programs=$(cd "$build" && pwd)
(cd "$work/norvex" && "$programs/app/norvex" "$work/records.xml" >stdout)
(cd "$work/pugixml" && "$programs/bench/pugixml_run" "$work/records.xml" >stdout)
cmp "$work/norvex/stdout" "$work/pugixml/stdout"
cmp "$work/norvex/test.htm" "$work/pugixml/test.htm"
echo "== bench smoke: done"
