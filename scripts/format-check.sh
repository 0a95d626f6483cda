#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a C++ source of the repository is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror
echo "format: every source is formatted"
