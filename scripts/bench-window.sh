#!/usr/bin/env bash
# Window benchmark: scans a /16 of a namespace lab from the desktop window with 200 threads
# (on a private X server) and prints the GUI thread's event-loop lateness during the scan
# (p50, p99, max) and the peak memory. Goals: p99 under 50 ms, peak memory under 150 MB.
# Needs root (the lab). Usage: scripts/bench-window.sh [EXTRA_LAB_HOSTS] (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
extra=${1:-200}

if [ "$(id -u)" -ne 0 ]; then
    echo "bench-window: the lab needs root (network namespaces); run it as root" >&2
    exit 1
fi
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDALIS_BUILD_TESTS=OFF \
    -DORDALIS_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target bench_window_scan

source scripts/xvfb.sh
lab=bwn$$
lab=${lab:0:6}
cleanup() {
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    stop_xvfb
}
trap cleanup EXIT

echo "== lab with $extra extra hosts"
bash scripts/lab.sh up "$lab" --hosts "$extra" >/dev/null
network=$(dirname "$(bash scripts/lab.sh truth "$lab")")/network.tsv
base=$(awk -F'\t' '$1 == "network" {print $2}' "$network")
prefix=${base%.*.*}
echo "== window scan of $prefix.0.1-$prefix.255.254 (a /16 around the lab's /20), 200 threads"
# The scan runs inside the lab's scanner namespace, which has no route to any other network.
ip netns exec "$lab-scan" env DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    "$root/build-bench/bench/bench_window_scan" "$prefix.0.1" "$prefix.255.254" 200
