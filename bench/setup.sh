#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the benchmarks need from Debian (apt-get update first, then only what is
# missing): Google Benchmark, the peer libraries measured side by side with norvex, xmllint
# for the whole-run comparison, GNU time for peak resident memory and python3 for the report.
# The core build needs none of these.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh \
  libbenchmark-dev libpugixml-dev librapidxml-dev libtinyxml2-dev libxml2-dev libexpat1-dev \
  libxml2-utils time python3
