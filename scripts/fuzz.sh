#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for $1 seconds (default 120)
# from the checked-in seed corpus with the dictionary. Fails on any finding; a crashing input is
# left in build/fuzz/findings/ to be added to fuzz/corpus/ as a regression input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
pids=()
for target in document dtd roundtrip; do
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$target/." "$work/"
  ( build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -dict=fuzz/xml.dict -max_len=8192 \
      -rss_limit_mb=4096 -timeout=30 -artifact_prefix="$findings/$target-" "$work" \
      > "build/fuzz/$target.log" 2>&1
    rc=$?; rm -rf "$work"; exit $rc ) &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  target=$(echo document dtd roundtrip | cut -d' ' -f$((i + 1)))
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$target.log" | tail -1)"
  else
    failed=1
    echo "fuzz $target: FINDING"
    tail -n 60 "build/fuzz/$target.log"
  fi
done
exit $failed
