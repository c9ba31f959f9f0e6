#!/usr/bin/env bash
# Builds the Debian package of Ordalis: a Release build with Debian's flags
# (scripts/package-flags.sh), then CPack's DEB generator. Prints the path of the .deb on
# standard output; the build's own output goes to standard error. A second run only rebuilds
# what changed.
#
# Usage: scripts/package.sh [BUILD_FOLDER]     (default: build-package in the repository)
# Needs: cmake, ninja, g++, dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) and the build's
# libraries (scripts/setup.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-package}
exec 3>&1 1>&2

cd "$root"
source "$root/scripts/package-flags.sh"
# The plain pass of scripts/test.sh configures its tree with these flags and the tests: such a
# tree is built as it is, so that the package is made from the binaries that were tested.
cache=$build/CMakeCache.txt
if ! { grep -qx 'ORDALIS_PACKAGE_TREE:BOOL=ON' "$cache" && grep -qx 'ORDALIS_BUILD_TESTS:BOOL=ON' "$cache"; } 2>/dev/null; then
    package_configure "$build" -DORDALIS_BUILD_TESTS=OFF -DORDALIS_BUILD_BENCH=OFF
fi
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
