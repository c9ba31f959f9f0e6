#!/usr/bin/env bash
# Two builds of ordalis side by side: the command-line scan of a lab's /20 with each binary, run
# in turn (A B A B ...) by farm-bench, which prints wall time, CPU and peak memory of each and
# the ratio A/B pair by pair. Needs root (the lab) and farm-bench.
# Usage: scripts/bench-builds.sh NEW_ORDALIS OLD_ORDALIS [RUNS] [EXTRA_LAB_HOSTS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
new=$(realpath "$1")
old=$(realpath "$2")
runs=${3:-6}
extra=${4:-200}

if [ "$(id -u)" -ne 0 ]; then
    echo "bench-builds: the lab needs root (network namespaces); run it as root" >&2
    exit 1
fi
home=$(mktemp -d /tmp/ordalis-builds.XXXXXX)
lab=bbd$$
lab=${lab:0:6}
cleanup() {
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    rm -rf "$home"
}
trap cleanup EXIT

bash scripts/lab.sh up "$lab" --hosts "$extra" >/dev/null
network=$(dirname "$(bash scripts/lab.sh truth "$lab")")/network.tsv
fact() { awk -F'\t' -v key="$1" '$1 == key {print $2}' "$network"; }
scan_ns=$(fact namespace)
range=$(fact first_host)-$(fact last_host)

# One settings file for both, with the default settings; each run stores its own scan file.
ORDALIS_HOME=$home "$new" -o "$home/init.html" -h 10.0 >/dev/null 2>&1 || true
echo "== ordalis -h $range (a /20 of the lab with $extra extra hosts): A = $new, B = $old"
# The scan runs inside the lab's scanner namespace, which has no route to any other network.
farm-bench -n "$runs" --timeout 900 \
    --vs "ip netns exec $scan_ns env ORDALIS_HOME=$home NO_COLOR=1 $old -o $home/old.csv -h $range" \
    -- ip netns exec "$scan_ns" env ORDALIS_HOME="$home" NO_COLOR=1 "$new" -o "$home/new.csv" -h "$range"
echo "== hosts in each report: new $(($(wc -l <"$home/new.csv") - 1)), old $(($(wc -l <"$home/old.csv") - 1))"
