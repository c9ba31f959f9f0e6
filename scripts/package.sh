#!/usr/bin/env bash
# Builds the Debian package of Ordalis: a Release build in a folder of its own, then CPack's
# DEB generator. Prints the path of the .deb on standard output; the build's own output goes
# to standard error. A second run only rebuilds what changed.
#
# Usage: scripts/package.sh [BUILD_FOLDER]     (default: build-package in the repository)
# Needs: cmake, ninja, g++, dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) and the build's
# libraries (scripts/setup.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-package}
exec 3>&1 1>&2

# Debian's hardening flags (fortified functions, stack protector, full RELRO, bind now);
# without debugging information, since the packaged binary is stripped anyway. CMake reads
# no CPPFLAGS, so they go with the compiler flags.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DORDALIS_BUILD_TESTS=OFF \
    -DORDALIS_BUILD_BENCH=OFF \
    -DORDALIS_SANITIZE= \
    -DORDALIS_INSTALL_DEBIAN_DOCS=ON
cmake --build "$build" -j "$(nproc)"

# CPack names the file itself (package_version-release_architecture.deb); the previous one
# goes first, so that the path printed is the one just made.
rm -f "$build"/ordalis_*.deb
(cd "$build" && cpack -G DEB)
deb=$(find "$build" -maxdepth 1 -name 'ordalis_*.deb' -print -quit)
if [ -z "$deb" ]; then
    echo "package: cpack made no .deb in $build" >&2
    exit 1
fi
echo "$deb" >&3
