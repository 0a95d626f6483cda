#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build dependencies if needed, builds the release preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"
