#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs norvex from build dir $1 into a scratch prefix, then builds and runs this consumer
# against it twice, through find_package and through pkg-config; then once more with norvex
# as a FetchContent subproject, without installing.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
input='<?xml version="1.0"?><a b="c">d</a>'

cmake -S "$here" -B "$scratch/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
"$scratch/cmake-build/consumer" "$input" > "$scratch/out-cmake.txt"
cmp "$scratch/out-cmake.txt" "$here/expected.txt"

export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig:$scratch/prefix/lib/x86_64-linux-gnu/pkgconfig"
# shellcheck disable=SC2046
g++ "$here/consumer.cpp" -o "$scratch/consumer-pc" $(pkg-config --cflags --libs norvex)
"$scratch/consumer-pc" "$input" > "$scratch/out-pc.txt"
cmp "$scratch/out-pc.txt" "$here/expected.txt"
cmake -S "$here/fetchcontent" -B "$scratch/fc-build" -G Ninja -DNORVEX_SOURCE="$(cd "$here/../.." && pwd)" >/dev/null
cmake --build "$scratch/fc-build" >/dev/null
"$scratch/fc-build/consumer" "$input" > "$scratch/out-fc.txt"
cmp "$scratch/out-fc.txt" "$here/expected.txt"
echo "consumer: find_package, pkg-config and FetchContent builds print the expected output"
