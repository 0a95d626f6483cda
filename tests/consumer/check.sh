#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs norvex from build dir $1 into a fresh scratch prefix and moves the installed tree to
# another folder, so that nothing in it may rest on the path it was installed to. There, the
# installed program reproduces the memo golden case; this consumer builds and runs against the
# tree through find_package and through pkg-config; and examples/ builds as a project of its
# own against it, its programs' outputs checked by ctest. Then the consumer builds against the
# build tree itself (norvex_DIR), and once more with norvex as a FetchContent subproject,
# without installing.
# Nothing here sets LD_LIBRARY_PATH (one set outside is dropped): a shared install runs only
# if the program and the libraries find the libraries from where they are, and every norvex
# library a program loads must come from the moved tree.
# No compile line of a consumer build may carry -Werror: warnings as errors are norvex's own
# business when it is the top-level project, never its users'.
set -euo pipefail
unset LD_LIBRARY_PATH
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/prefix"
prefix=$scratch/prefix
input='<?xml version="1.0"?><a b="c">d</a>'
# A shared build must give consumers that load the shared libraries; a static one, consumers
# that need none of them. The FetchContent build follows the same choice.
shared=OFF
grep -q -E '^BUILD_SHARED_LIBS:[A-Z]+=(ON|1|TRUE|YES)$' "$build/CMakeCache.txt" && shared=ON

# PROGRAM: fails unless it needs libnorvex_reader.so.0 exactly when the build is shared.
check_linkage() {
  local needs=OFF
  readelf -d "$1" | grep -q 'Shared library: \[libnorvex_reader\.so\.0\]' && needs=ON
  if [ "$needs" != "$shared" ]; then
    echo "consumer: $1 needs the shared libraries: $needs, expected $shared" >&2
    exit 1
  fi
}

# PROGRAM: fails unless every norvex library the loader finds for it is in the moved tree
# (and is found at all), so that an installed system copy cannot stand in for it.
loads_from_prefix() {
  local found
  found=$(ldd "$1" | grep 'libnorvex_' || true)
  if grep -v -E "=> $prefix/[^ ]+ \(" <<< "$found" | grep . >&2; then
    echo "consumer: $1 does not load these norvex libraries from $prefix" >&2
    exit 1
  fi
}

# BUILD_DIR: fails when a command Ninja runs there would compile with -Werror.
no_werror() {
  if ninja -C "$1" -t commands | grep -e '-Werror' >&2; then
    echo "consumer: -Werror in the compile lines of $1" >&2
    exit 1
  fi
}

# NAME SOURCE CMAKE_ARGS...: configures, builds and runs the CMake consumer, checks its output.
cmake_consumer() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$scratch/$name" -G Ninja "$@" >/dev/null
  cmake --build "$scratch/$name" >/dev/null
  no_werror "$scratch/$name"
  check_linkage "$scratch/$name/consumer"
  "$scratch/$name/consumer" "$input" > "$scratch/out-$name.txt"
  cmp "$scratch/out-$name.txt" "$here/expected.txt"
}

# The installed program, run in a folder of its own on the memo sample.
check_linkage "$prefix/bin/norvex"
loads_from_prefix "$prefix/bin/norvex"
mkdir "$scratch/memo"
cp "$root/examples/memo.xml" "$scratch/memo/"
(cd "$scratch/memo" && "$prefix/bin/norvex" memo.xml > stdout)
cmp "$scratch/memo/stdout" "$root/tests/golden/memo/stdout"
cmp "$scratch/memo/test.htm" "$root/tests/golden/memo/test.htm"

cmake_consumer installed "$here" -DCMAKE_PREFIX_PATH="$prefix"
loads_from_prefix "$scratch/installed/consumer"

# The prefix is no system library folder: a program linked by hand through pkg-config is
# given its library folder as run path, as a user would give it; the libraries that the
# norvex libraries need in turn are found through their own run paths.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/x86_64-linux-gnu/pkgconfig"
libdir=$(pkg-config --variable=libdir norvex)
# shellcheck disable=SC2046
g++ "$here/consumer.cpp" -o "$scratch/consumer-pc" $(pkg-config --cflags --libs norvex) \
  -Wl,-rpath,"$libdir"
check_linkage "$scratch/consumer-pc"
loads_from_prefix "$scratch/consumer-pc"
"$scratch/consumer-pc" "$input" > "$scratch/out-pc.txt"
cmp "$scratch/out-pc.txt" "$here/expected.txt"

# examples/ on its own against the moved tree, as the guide tells a user to build it.
cmake -S "$root/examples" -B "$scratch/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/examples" >/dev/null
no_werror "$scratch/examples"
check_linkage "$scratch/examples/count_elements"
loads_from_prefix "$scratch/examples/count_elements"
ctest --test-dir "$scratch/examples" --output-on-failure > "$scratch/examples.log" ||
  { cat "$scratch/examples.log" >&2; exit 1; }
# One passed test for each example program: none may go untested there.
programs=$(find "$root/examples" -maxdepth 1 -name '*.cpp' | wc -l)
passed=$(grep -c -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: example_[a-z_]+ \.+ +Passed' \
  "$scratch/examples.log" || true)
if [ "$passed" -ne "$programs" ]; then
  cat "$scratch/examples.log" >&2
  echo "consumer: $passed example tests passed in the stand-alone build, expected $programs" >&2
  exit 1
fi

cmake_consumer build-tree "$here" -Dnorvex_DIR="$(cd "$build" && pwd)"
cmake_consumer fetchcontent "$here/fetchcontent" -DNORVEX_SOURCE="$root" \
  -DBUILD_SHARED_LIBS=$shared
echo "consumer (shared libraries: $shared): from a moved install, without LD_LIBRARY_PATH, the" \
  "program reproduces the memo case and the find_package and pkg-config consumers and the" \
  "examples as a project of their own give the expected output; so do the build-tree and" \
  "FetchContent consumers; none compiled with -Werror"
