#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the dynamic symbol tables of the shared libraries in build directory $1 (default
# build/shared): every exported symbol is norvex's own (a name in namespace norvex, or the
# type information or virtual table of a norvex class), none belongs to the internal
# namespaces (norvex::writer, norvex::driver, anonymous namespaces), and the public entry
# points are there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/shared}
status=0
libs=$(find "$build" -name 'libnorvex_*.so.0' -type l | sort)
[ -n "$libs" ] || { echo "exports: no shared libraries in $build"; exit 1; }
for lib in $libs; do
  symbols=$(nm -D --defined-only -C "$lib" | cut -d' ' -f3-)
  foreign=$(grep -v -E '^((typeinfo|typeinfo name|vtable) for )?norvex::' <<< "$symbols" || true)
  internal=$(grep -E '(^| )norvex::(writer|driver)::|anonymous namespace' <<< "$symbols" || true)
  if [ -n "$foreign$internal" ]; then
    echo "exports: $lib exports symbols that are not norvex's public interface:"
    printf '%s\n' "$foreign" "$internal" | sed '/^$/d; s/^/  /'
    status=1
  fi
  echo "exports: $(basename "$lib"): $(wc -l <<< "$symbols") symbols"
done
# The entry points every user needs, one per library.
all=$(for lib in $libs; do nm -D --defined-only -C "$lib"; done)
for expected in 'norvex::ReadXMLFile(' 'norvex::WriteXMLToFile(' 'norvex::DumpNode(' \
  'vtable for norvex::TDOMDocument' 'typeinfo for norvex::EFOpenError'; do
  if ! grep -q -F "$expected" <<< "$all"; then
    echo "exports: $expected is not exported"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "exports: only norvex's public interface is exported"
exit "$status"
