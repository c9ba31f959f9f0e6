#!/usr/bin/env bash
# Benchmark of ordalis-watch on a namespace lab: one cycle's wall time on a /24 against a plain
# ordalis scan of the same /24 (median of 3 each), the CPU time the watch uses while it sleeps
# between cycles, and its resident memory after 10 and after CYCLES one-second cycles.
# Needs root (the lab). Usage: scripts/bench-watch.sh [BUILD_DIR] [CYCLES] [EXTRA_LAB_HOSTS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
cycles=${2:-500}
extra=${3:-200}
ordalis=$root/$build/ordalis
watch=$root/$build/tools/watch/ordalis-watch
[ "$(id -u)" -eq 0 ] || { echo "bench-watch: the lab needs root" >&2; exit 1; }
[ -x "$ordalis" ] && [ -x "$watch" ] || { echo "bench-watch: build ordalis and ordalis-watch in $build" >&2; exit 1; }

lab=bw$$
lab=${lab:0:6}
home=$(mktemp -d /tmp/ordalis-bench-watch.XXXXXX)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    rm -rf "$home"
}
trap cleanup EXIT

bash scripts/lab.sh up "$lab" --hosts "$extra" >/dev/null
network=$(dirname "$(bash scripts/lab.sh truth "$lab")")/network.tsv
fact() { awk -F'\t' -v key="$1" '$1 == key {print $2}' "$network"; }
scan_ns=$(fact namespace)
base=$(fact network)
base=${base%.*}
range=$base.1-$base.254
in_lab() { ip netns exec "$scan_ns" env ORDALIS_HOME="$home" NO_COLOR=1 "$@"; }
seconds_of() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

scans=() ; watches=()
for round in 1 2 3; do
    scans+=("$(seconds_of in_lab "$ordalis" -o "$home/scan$round.csv" -h "$range")")
    watches+=("$(seconds_of in_lab "$watch" -h "$range" --once --inventory "$home/once.db")")
done
scan=$(median "${scans[@]}")
cycle=$(median "${watches[@]}")
printf 'one /24 cycle: watch %.2f s, ordalis %.2f s, ratio %.2f (rounds: watch %s; ordalis %s)\n' \
    "$cycle" "$scan" "$(awk -v a="$cycle" -v b="$scan" 'BEGIN {print a / b}')" "${watches[*]}" "${scans[*]}"

# Waits (at most 5 s) until the process is the watch binary.
is_watch() {
    for _ in $(seq 50); do
        [ "$(readlink "/proc/$1/exe")" = "$watch" ] && return 0
        sleep 0.1
    done
    echo "bench-watch: process $1 is not $watch" >&2
    exit 1
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# CPU between cycles: a cycle every 60 s; measured over 30 s after the first cycle's notice.
# Started without a shell function, so that $! is the watch itself (ip and env exec it).
ip netns exec "$scan_ns" env ORDALIS_HOME="$home" "$watch" -h "$range" --every 60s \
    --inventory "$home/sleep.db" >"$home/sleep.out" 2>&1 &
pid=$!
is_watch "$pid"
for _ in $(seq 300); do grep -q 'inventory started' "$home/sleep.out" && break; sleep 0.1; done
sleep 1
before=$(ticks "$pid"); sleep 30; after=$(ticks "$pid")
echo "CPU between cycles: $((after - before)) clock ticks in 30 s ($(getconf CLK_TCK) a second)"
kill "$pid"; wait "$pid" || true; pid=

# Memory: one-second cycles on the lab's first 32 addresses.
ip netns exec "$scan_ns" env ORDALIS_HOME="$home" "$watch" -h "$base.1-$base.32" --every 1s \
    --inventory "$home/memory.db" >"$home/memory.out" 2>&1 &
pid=$!
is_watch "$pid"
sleep 10
early=$(rss "$pid")
sleep $((cycles - 10))
late=$(rss "$pid")
echo "resident memory: $early KB after 10 one-second cycles, $late KB after $cycles"
kill "$pid"; wait "$pid" || true; pid=
