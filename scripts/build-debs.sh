#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages into folder $1 (default build/deb): norvex (the program and its
# manual page), libnorvex0 (the shared libraries) and libnorvex-dev (headers, static
# libraries, CMake package, pkg-config file). They come from two builds with the /usr prefix
# and Debian's build flags, one static and one shared, installed together: the program and
# the static libraries from the first, the shared libraries from the second (which installs no
# program). The program is linked statically, so it needs no norvex library at run time. The
# shared libraries go into the system library folder, where the loader finds them without a
# run path (Debian's packages carry none).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build/deb}" && cd "${1:-build/deb}" && pwd)
# Debian's compiler and linker flags with every hardening feature, but without debugging
# information: there is no debug-symbol package to hold it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS=$(sed -E 's/(^| )-g( |$)/ /g' <<< "$CXXFLAGS")
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
for kind in static shared; do
  shared=OFF program=ON
  [ "$kind" = shared ] && shared=ON program=OFF
  cmake -S . -B "$out/$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_SHARED_LIBS=$shared -DNORVEX_INSTALL_PROGRAM=$program -DNORVEX_DEBIAN_DOCS=ON \
    -DNORVEX_WERROR=ON -DNORVEX_INSTALL_RPATH=OFF \
    -DNORVEX_BUILD_TESTS=OFF -DNORVEX_BUILD_EXAMPLES=OFF > /dev/null
  cmake --build "$out/$kind" > /dev/null
done
rm -f "$out"/*.deb
projects="$out/static;norvex;ALL;/;$out/shared;norvex;ALL;/"
(cd "$out" && cpack --config static/CPackConfig.cmake -D "CPACK_INSTALL_CMAKE_PROJECTS=$projects" \
  > cpack.log 2>&1) || { cat "$out/cpack.log"; exit 1; }
ls "$out"/*.deb
