#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds norvex and runs it on the sample shipped in examples/; test.htm is written to examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release --target norvex >/dev/null
cd examples
../build/release/app/norvex memo.xml
