#!/usr/bin/env bash
# Installs every Debian package that building, testing, the demo and the benchmarks need.
# Idempotent: does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build g++ pkg-config
    libsqlite3-dev sqlite3 libssl-dev openssl ca-certificates
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    iproute2 iputils-ping procps ieee-data
    python3 python3-aiosmtpd
    qt6-base-dev qt6-svg-dev libxcb1-dev xvfb xauth fonts-dejavu-core fonts-liberation2
    clang clang-format libclang-rt-14-dev
    dpkg-dev file lintian desktop-file-utils appstream libcap2-bin man-db groff-base systemd
    samba avahi-daemon
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi

# Refresh the package lists when they are missing or older than a day.
lists=/var/lib/apt/lists
if [ -z "$(find "$lists" -maxdepth 1 -name '*_Packages*' -mtime -1 2>/dev/null | head -n 1)" ]; then
    apt-get update
fi
# The name tests start nmbd and avahi-daemon in lab namespaces of their own: installing them
# must not start them on this machine.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy"
    trap 'rm -f "$policy"' EXIT
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
