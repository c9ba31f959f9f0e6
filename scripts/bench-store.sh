#!/usr/bin/env bash
# Benchmark of storing a scan's hosts: two ordalis binaries (say, before and after a change)
# sweep the /16 around the namespace lab, whose /20 holds EXTRA_LAB_HOSTS more hosts besides
# its own, with 200 threads, storing into a folder on the disk. Prints per binary and round
# the wall time, the scan time the summary shows, the hosts found and the write transactions
# that the scan file went through (its change counter); then bench_store's figures for
# storing alone, when the AFTER binary's build folder has it. Needs root (the lab) and the
# sqlite3 tool.
# Usage: scripts/bench-store.sh BEFORE_BINARY AFTER_BINARY [EXTRA_LAB_HOSTS] [ROUNDS]
#        (defaults: 1000 extra hosts, 1 round)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ $# -lt 2 ]; then
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
before=$(realpath "$1")
after=$(realpath "$2")
extra=${3:-1000}
rounds=${4:-1}
if [ "$(id -u)" -ne 0 ]; then
    echo "bench-store: the lab needs root (network namespaces); run it as root" >&2
    exit 1
fi

lab=bst$$
lab=${lab:0:6}
# On the disk, not a tmpfs: the syncs of the commits are part of what is measured.
home=$(mktemp -d /var/tmp/ordalis-bench-store.XXXXXX)
cleanup() {
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    rm -rf "$home"
}
trap cleanup EXIT

started=$(date +%s)
bash scripts/lab.sh up "$lab" --hosts "$extra" >/dev/null
echo "lab with $extra extra hosts up in $(($(date +%s) - started)) s"
scan_ns=$lab-scan
range=10.213.0.1-10.213.255.254

# One settings file for every run: 200 threads, storing on or off.
ORDALIS_HOME=$home "$after" -o "$home/init.html" -h 10.0 >/dev/null 2>&1 || true
setting() { sqlite3 "$home/settings_ordalis.db" "UPDATE Settings SET ValueInt=$2 WHERE Name='$1'"; }
setting ThreadCount 200
setting IsDatabaseEnabled 1

# Runs one scan; sets wall, scan_time, found, commits (empty without a file).
run() {
    local binary=$1 out t0 t1 file
    find "$home" -name 'scan_db_*' -delete
    t0=$(date +%s.%N)
    out=$(ip netns exec "$scan_ns" env ORDALIS_HOME="$home" NO_COLOR=1 "$binary" \
        -o "$home/report.csv" -h "$range" 2>&1) || true
    t1=$(date +%s.%N)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
    scan_time=$(grep -o 'Total Scan Time: *[0-9.]*' <<<"$out" | grep -o '[0-9.]*$' || echo "?")
    found=$(grep -o 'Found [0-9]* Hosts' <<<"$out" | tail -n 1 | grep -o '[0-9]*' || echo 0)
    file=$(find "$home" -name 'scan_db_*.db' | head -n 1)
    commits=""
    if [ -n "$file" ]; then
        # The file change counter: 4 bytes at offset 24, big-endian.
        commits=$(od -An -tu1 -j24 -N4 "$file" |
            awk '{ print ((($1 * 256) + $2) * 256 + $3) * 256 + $4 }')
    fi
}

printf '%-8s %5s %8s %8s %7s %8s\n' binary round "wall s" "scan s" found commits
for ((round = 1; round <= rounds; round++)); do
    for which in before after; do
        binary=$before
        [ "$which" = after ] && binary=$after
        run "$binary"
        printf '%-8s %5d %8s %8s %7s %8s\n' "$which" "$round" "$wall" "$scan_time" "$found" "$commits"
    done
done
if [ -x "$(dirname "$after")/bench/bench_store" ]; then
    "$(dirname "$after")/bench/bench_store" "$extra" 200 "$home"
fi
echo "total $(($(date +%s) - started)) s"
