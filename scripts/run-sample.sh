#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds norvex and runs it on the sample shipped in examples/; test.htm is written to examples/.
# Standard output is the program's alone. While CMake configures and builds, a terminal on
# standard error shows one progress line, each line of their output written over the one
# before and cleared at the end; elsewhere nothing is shown. Their whole output is kept and
# shown when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Copies standard input to the log and shows each line in place of the one before, cut to the
# terminal's width so that it never wraps.
progress() {
  local width line
  width=$(tput cols 2> /dev/null || echo 80)
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$log"
    [ -z "$line" ] || printf '\r\033[K%s' "${line:0:width-1}" >&2
  done
  printf '\r\033[K' >&2
}

# STEP COMMAND...: runs COMMAND, its output shown as progress or kept quiet; on failure prints
# the output and stops.
step() {
  local name=$1 status=0
  shift
  : > "$log"
  if [ -t 2 ]; then
    printf 'run-sample: %s' "$name" >&2
    "$@" 2>&1 | progress || status=$?
  else
    "$@" > "$log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "run-sample: $name failed" >&2
    exit 1
  fi
}

step "configuring build/release" cmake --preset release
step "building the program" cmake --build --preset release --target norvex
cd examples
../build/release/app/norvex memo.xml
