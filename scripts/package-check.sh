#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a user installs, from the configured build directory $1 (default build/release):
# the CMake package and the pkg-config file (through tests/consumer), then the Debian package
# (installed with apt-get, its program run on the sample, its manual page rendered).
# Needs root for the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

bash tests/consumer/check.sh "$build"

rm -f "$build"/norvex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/norvex_*.deb)
apt-get install -y --reinstall "./$deb" >/dev/null
trap 'apt-get remove -y norvex >/dev/null 2>&1 || true' EXIT

scratch=$(mktemp -d)
cp examples/memo.xml "$scratch/"
(cd "$scratch" && /usr/bin/norvex memo.xml > stdout)
cmp "$scratch/stdout" tests/golden/memo/stdout
cmp "$scratch/test.htm" tests/golden/memo/test.htm
rm -rf "$scratch"
echo "package: /usr/bin/norvex from $(basename "$deb") reproduces the memo case"

page=$(MANPAGER=cat MANWIDTH=80 man -l /usr/share/man/man1/norvex.1 2>&1)
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  grep -q "^$section" <<< "$page" || { echo "manual page lacks $section"; exit 1; }
done
echo "package: the manual page renders with all its sections"
test -f /usr/lib/cmake/norvex/norvexConfig.cmake
test -f /usr/include/norvex/dom/dom.h
echo "package: development files in place"
