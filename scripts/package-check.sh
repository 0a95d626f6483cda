#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a user installs. First the CMake package and the pkg-config file of the
# configured build directory $1 (default build/release), through tests/consumer. Then the
# Debian packages (scripts/build-debs.sh): lintian accepts each with no error and no warning;
# installed with apt-get, libnorvex-dev (with the libnorvex0 it depends on, without the
# program) builds the consumer project, shared and static, through CMake and pkg-config; the
# program of the norvex package reproduces the memo golden case and its manual page renders;
# then all three are removed. Needs root for the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
root=$(pwd)

bash tests/consumer/check.sh "$build"

debs=build/deb
bash scripts/build-debs.sh "$debs" > /dev/null
packages=(norvex libnorvex-dev libnorvex0)
for package in "${packages[@]}"; do
  deb=$(ls "$debs/${package}"_*.deb)
  # Overrides are shipped in the package, each with the reason it is right.
  accepted=yes
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || accepted=no
  grep -v '^running with root privileges' <<< "$report" || true
  [ "$accepted" = yes ] || { echo "package: lintian rejects $(basename "$deb")"; exit 1; }
  echo "package: lintian accepts $(basename "$deb")"
done

apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
remove() { "${apt[@]}" purge "${packages[@]}" > /dev/null 2>&1 || true; }
remove
trap remove EXIT
scratch=$(mktemp -d)
trap 'remove; rm -rf "$scratch"' EXIT

# The development package alone: headers, libraries, CMake package and pkg-config file.
"${apt[@]}" install "./$(ls $debs/libnorvex-dev_*.deb)" "./$(ls $debs/libnorvex0_*.deb)" > /dev/null
if dpkg-query -W -f='${Status}' norvex 2> /dev/null | grep -q "install ok installed"; then
  echo "package: the program package is installed, the consumer would not show -dev alone"
  exit 1
fi
input='<?xml version="1.0"?><a b="c">d</a>'
# KIND PROGRAM: runs the consumer PROGRAM and checks its output and its linkage.
run_consumer() {
  "$2" "$input" > "$scratch/out.txt"
  cmp "$scratch/out.txt" tests/consumer/expected.txt
  if readelf -d "$2" | grep -q 'libnorvex_reader\.so\.0'; then linked=shared; else linked=static; fi
  [ "$linked" = "$1" ] || { echo "package: $2 is linked $linked, expected $1"; exit 1; }
}
for kind in shared static; do
  use_static=OFF
  [ "$kind" = static ] && use_static=ON
  cmake -S tests/consumer -B "$scratch/cmake-$kind" -G Ninja \
    -DNORVEX_USE_STATIC_LIBS=$use_static > /dev/null
  cmake --build "$scratch/cmake-$kind" > /dev/null
  if ninja -C "$scratch/cmake-$kind" -t commands | grep -e '-Werror'; then
    echo "package: -Werror in the consumer's compile lines"
    exit 1
  fi
  run_consumer $kind "$scratch/cmake-$kind/consumer"
done
# shellcheck disable=SC2046
g++ tests/consumer/consumer.cpp -o "$scratch/consumer-pc" $(pkg-config --cflags --libs norvex)
run_consumer shared "$scratch/consumer-pc"
echo "package: libnorvex-dev builds the consumer (CMake shared and static, pkg-config)"

# The program.
"${apt[@]}" install "./$(ls $debs/norvex_*.deb)" > /dev/null
cp examples/memo.xml "$scratch/"
(cd "$scratch" && /usr/bin/norvex memo.xml > stdout)
cmp "$scratch/stdout" "$root/tests/golden/memo/stdout"
cmp "$scratch/test.htm" "$root/tests/golden/memo/test.htm"
echo "package: /usr/bin/norvex reproduces the memo case"
page=$(MANPAGER=cat MANWIDTH=80 man -l /usr/share/man/man1/norvex.1.gz 2>&1)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  grep -q "^$section" <<< "$page" || { echo "manual page lacks $section"; exit 1; }
done
echo "package: the manual page renders with all its sections"

remove
for path in /usr/bin/norvex /usr/include/norvex /usr/lib/x86_64-linux-gnu/cmake/norvex; do
  [ ! -e "$path" ] || { echo "package: $path is left after removing the packages"; exit 1; }
done
echo "package: the three packages install, work and are removed"
