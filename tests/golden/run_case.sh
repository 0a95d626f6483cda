#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the norvex program for one golden case in a fresh scratch directory and compares its
# standard output, standard error, exit status and test.htm with the case's expected files,
# byte for byte. Usage: run_case.sh PROGRAM CASE_DIR SCRATCH_DIR
#
# A case folder holds:
#   args           the command-line arguments, one per line (an empty file: no argument)
#   input/         files copied into the scratch directory before the run (optional)
#   setup.sh       run in the scratch directory before the program (optional)
#   status         the expected exit status
#   stdout         the expected standard output; the address in an exception report is
#                  written as ADDRESS there (it must be a non-zero hexadecimal number)
#   stdout-to      instead of stdout: "closed" or a path (such as /dev/full) to send it to
#   stderr         the expected standard error (optional: empty when absent)
#   test.htm       the expected test.htm, or
#   no-test.htm    a marker: no regular file test.htm may exist after the run
set -u
program=$1
case_dir=$2
scratch=$3
name=$(basename "$case_dir")

fail() {
  echo "golden case $name: $*" >&2
  exit 1
}

show() {  # LABEL FILE: the bytes of FILE, visibly
  echo "--- $1:" >&2
  od -c "$2" | head -n 40 >&2
}

rm -rf "$scratch" "$scratch.out"
mkdir -p "$scratch" "$scratch.out" || fail "cannot make the scratch directory"
if [ -d "$case_dir/input" ]; then
  cp -a "$case_dir/input/." "$scratch/" || fail "cannot copy the input"
fi
cd "$scratch" || fail "cannot enter the scratch directory"
if [ -f "$case_dir/setup.sh" ]; then
  bash "$case_dir/setup.sh" || fail "setup failed"
fi

args=()
[ -f "$case_dir/args" ] || fail "no args file"
while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_dir/args"

# NORVEX_PROGRAM_WRAPPER (for example a valgrind command line) runs the program under a tool.
read -r -a wrapper <<< "${NORVEX_PROGRAM_WRAPPER:-}"
program=("${wrapper[@]}" "$program")

out=$scratch.out
if [ -f "$case_dir/stdout-to" ]; then
  target=$(cat "$case_dir/stdout-to")
  if [ "$target" = closed ]; then
    "${program[@]}" "${args[@]}" >&- 2> "$out/stderr" < /dev/null
  else
    "${program[@]}" "${args[@]}" > "$target" 2> "$out/stderr" < /dev/null
  fi
  status=$?
else
  "${program[@]}" "${args[@]}" > "$out/stdout.raw" 2> "$out/stderr" < /dev/null
  status=$?
  # The one thing that may vary between builds: the address in an exception report.
  sed -E 's/^(Exception [^ ]+ in module [^ ]+ at )0x0*[1-9a-f][0-9a-f]*\.\r$/\1ADDRESS.\r/' \
    "$out/stdout.raw" > "$out/stdout"
fi

errors=0
expected_status=$(cat "$case_dir/status")
if [ "$status" != "$expected_status" ]; then
  echo "golden case $name: exit status $status, expected $expected_status" >&2
  errors=1
fi
if [ -f "$case_dir/stdout" ] && ! cmp -s "$case_dir/stdout" "$out/stdout"; then
  echo "golden case $name: standard output differs" >&2
  show expected "$case_dir/stdout"
  show actual "$out/stdout"
  errors=1
fi
expected_stderr=$case_dir/stderr
[ -f "$expected_stderr" ] || expected_stderr=/dev/null
if ! cmp -s "$expected_stderr" "$out/stderr"; then
  echo "golden case $name: standard error differs" >&2
  show expected "$expected_stderr"
  show actual "$out/stderr"
  errors=1
fi
if [ -f "$case_dir/test.htm" ]; then
  if [ ! -f "$scratch/test.htm" ] || [ -L "$scratch/test.htm" ]; then
    echo "golden case $name: test.htm was not written" >&2
    errors=1
  elif ! cmp -s "$case_dir/test.htm" "$scratch/test.htm"; then
    echo "golden case $name: test.htm differs" >&2
    show expected "$case_dir/test.htm"
    show actual "$scratch/test.htm"
    errors=1
  fi
elif [ -f "$case_dir/no-test.htm" ]; then
  if [ -f "$scratch/test.htm" ]; then
    echo "golden case $name: test.htm exists but must not" >&2
    show actual "$scratch/test.htm"
    errors=1
  fi
else
  fail "neither test.htm nor no-test.htm in the case"
fi
[ "$errors" -eq 0 ] || exit 1
echo "golden case $name: passed"
