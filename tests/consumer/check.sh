#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs norvex from build dir $1 into a scratch prefix, then builds and runs this consumer
# against it through find_package and through pkg-config; then against the build tree itself
# (norvex_DIR), and once more with norvex as a FetchContent subproject, without installing.
# No compile line of a consumer build may carry -Werror: warnings as errors are norvex's own
# business when it is the top-level project, never its users'.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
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

# BUILD_DIR: fails when a command Ninja runs there would compile with -Werror.
no_werror() {
  if ninja -C "$1" -t commands | grep -e '-Werror' >&2; then
    echo "consumer: -Werror in the compile lines of $1" >&2
    exit 1
  fi
}

# NAME CMAKE_ARGS...: configures, builds and runs the CMake consumer, checks its output.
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

# The scratch prefix is no system library folder: programs find its shared libraries (and
# these their neighbours) through the search path.
export LD_LIBRARY_PATH="$scratch/prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cmake_consumer installed "$here" -DCMAKE_PREFIX_PATH="$scratch/prefix"

export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig:$scratch/prefix/lib/x86_64-linux-gnu/pkgconfig"
# shellcheck disable=SC2046
g++ "$here/consumer.cpp" -o "$scratch/consumer-pc" $(pkg-config --cflags --libs norvex)
check_linkage "$scratch/consumer-pc"
"$scratch/consumer-pc" "$input" > "$scratch/out-pc.txt"
cmp "$scratch/out-pc.txt" "$here/expected.txt"

cmake_consumer build-tree "$here" -Dnorvex_DIR="$(cd "$build" && pwd)"
cmake_consumer fetchcontent "$here/fetchcontent" -DNORVEX_SOURCE="$(cd "$here/../.." && pwd)" \
  -DBUILD_SHARED_LIBS=$shared
echo "consumer (shared libraries: $shared): find_package, pkg-config, build-tree and" \
  "FetchContent builds print the expected output, none compiled with -Werror"
