#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test binary of build directory $1 (default build/release) under valgrind memcheck,
# heavy tests at a tenth of their size, plus the fuzz corpus replays and the program on the
# golden cases. Fails on any memory error or leak.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
logs=$(mktemp -d)
export NORVEX_SMALL_TESTS=1
vg=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
    --show-leak-kinds=definite,indirect)

jobs=()
for test in $(find "$build/tests" -maxdepth 2 -type f -executable -name '*_tests' | sort); do
  # That binary replaces the global operator new to fail allocations on purpose; valgrind puts
  # its own under it, so the replacement never runs there (the sanitizer builds run it).
  [ "$(basename "$test")" = out_of_memory_tests ] && continue
  jobs+=("$test")
done
for target in document dtd roundtrip; do
  jobs+=("$build/fuzz/replay_$target fuzz/corpus/$target")
done

run_one() {
  local job=$1 log
  log="$logs/$(echo "$job" | tr -c 'A-Za-z0-9._-' '_').log"
  # shellcheck disable=SC2086
  "${vg[@]}" $job >"$log" 2>&1 || { echo "valgrind: FAILED: $job"; cat "$log"; return 1; }
  echo "valgrind: clean: $job"
}
export -f run_one
export logs build
export VG="${vg[*]}"

failed=0
printf '%s\n' "${jobs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'vg=($VG); run_one "$@"' _ {} || failed=1
rm -rf "$logs"

# The program itself, through the golden cases: any valgrind report changes their standard
# error or exit status, so the comparison fails.
NORVEX_PROGRAM_WRAPPER="${vg[*]}" ctest --test-dir "$build" -R '^golden_' -j "$(nproc)" \
  --output-on-failure || failed=1

if [ $failed -ne 0 ]; then
  echo "valgrind: errors found"
  exit 1
fi
echo "valgrind: all ${#jobs[@]} test runs and the golden cases clean"
