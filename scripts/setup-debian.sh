#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing norvex needs on Debian 12. Uses sudo when not root.
set -euo pipefail
packages=(cmake ninja-build g++ clang libgtest-dev valgrind "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
