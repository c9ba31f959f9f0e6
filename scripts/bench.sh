#!/usr/bin/env bash
# Benchmarks, as ratios against arp-scan and nmap run on the same namespace lab in the same
# run: wall time and peak memory of ordalis sweeping a /24 and a /20 of the lab with the
# default settings and with 200 threads, manufacturer lookups per second, and the time and
# peak memory of parsing a list file holding one /8 block. Needs root (the lab).
# Usage: scripts/bench.sh [EXTRA_LAB_HOSTS]   (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
extra=${1:-200}

if [ "$(id -u)" -ne 0 ]; then
    echo "bench: the lab needs root (network namespaces); run it as root" >&2
    exit 1
fi
bash scripts/setup.sh
# The tools compared against, and GNU time for peak memory: for the benchmark only.
for tool in arp-scan nmap time; do
    dpkg-query -W -f='${Status}' "$tool" 2>/dev/null | grep -q 'install ok installed' ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$tool" >/dev/null
done

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDALIS_BUILD_TESTS=OFF \
    -DORDALIS_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target ordalis bench_manufacturers bench_list_file

lab=bch$$
lab=${lab:0:6}
home=$(mktemp -d /tmp/ordalis-bench.XXXXXX)
cleanup() {
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    rm -rf "$home"
}
trap cleanup EXIT

echo "== lab with $extra extra hosts"
bash scripts/lab.sh up "$lab" --hosts "$extra"
truth=$(bash scripts/lab.sh truth "$lab")
network=$(dirname "$truth")/network.tsv
fact() { awk -F'\t' -v key="$1" '$1 == key {print $2}' "$network"; }
scan_ns=$(fact namespace)
interface=$(fact interface)
base=$(fact network)
base=${base%.*}
first=$(fact first_host)
last=$(fact last_host)
in_range() {  # hosts of the ground truth inside a.b.c.1-a.b.c.254 or the whole /20
    if [ "$1" = 24 ]; then
        awk -F'\t' -v p="$base." '!/^#/ && index($1, p) == 1 {n++} END {print n+0}' "$truth"
    else
        grep -vc '^#' "$truth"
    fi
}

# Seconds and peak kilobytes of a command in the scanner namespace; its output in $out.
measure() {
    local stats
    stats=$(mktemp)
    out=$(/usr/bin/time -f '%e %M' -o "$stats" ip netns exec "$scan_ns" "$@" 2>&1) || true
    read -r seconds kilobytes <"$stats"
    rm -f "$stats"
}

# Settings: the defaults, then the same with 200 threads.
ORDALIS_HOME=$home "$root/build-bench/ordalis" -o "$home/init.html" -h 10.0 >/dev/null 2>&1 || true
set_threads() { sqlite3 "$home/settings_ordalis.db" "UPDATE Settings SET ValueInt=$1 WHERE Name='ThreadCount'"; }

declare -A times
echo "found: hosts found of the lab's hosts in the range; ordalis and nmap also count the"
echo "scanner's own address, which answers for itself."
report_line() { printf '%-34s %8.2f s %9d KB  found %s of %s\n' "$1" "$2" "$3" "$4" "$5"; }

for threads in 50 200; do
    set_threads "$threads"
    for size in 24 20; do
        if [ "$size" = 24 ]; then range=$base.1-$base.254; else range=$first-$last; fi
        measure env ORDALIS_HOME="$home" NO_COLOR=1 "$root/build-bench/ordalis" \
            -o "$home/r$threads-$size.csv" -h "$range"
        found=$(grep -o 'Found [0-9]* Hosts' <<<"$out" | tail -n 1 | grep -o '[0-9]*' || echo 0)
        times[ordalis-$threads-$size]=$seconds
        report_line "ordalis /$size, $threads threads" "$seconds" "$kilobytes" "$found" "$(in_range $size)"
    done
done

for size in 24 20; do
    measure arp-scan --interface="$interface" "$base.0/$size"
    found=$(grep -cE '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+\s' <<<"$out" || true)
    times[arpscan-$size]=$seconds
    report_line "arp-scan /$size (defaults)" "$seconds" "$kilobytes" "$found" "$(in_range $size)"
    # nmap is compared on the /24 only: on the /20 its reverse lookups of every address
    # dominate (minutes), which says nothing about the sweep.
    if [ "$size" = 24 ]; then
        measure nmap -sn "$base.0/$size"
        found=$(grep -o '([0-9]* hosts\? up)' <<<"$out" | grep -o '[0-9]*' || echo 0)
        times[nmap-$size]=$seconds
        report_line "nmap -sn /$size" "$seconds" "$kilobytes" "$found" "$(in_range $size)"
    fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo
echo "== ratios (goal: at most 0.50)"
echo "ordalis /24 (defaults) : nmap -sn /24      = $(ratio "${times[ordalis-50-24]}" "${times[nmap-24]}")"
echo "ordalis /20 (defaults) : arp-scan /20      = $(ratio "${times[ordalis-50-20]}" "${times[arpscan-20]}")"
echo "ordalis /20 (200 thr.) : arp-scan /20      = $(ratio "${times[ordalis-200-20]}" "${times[arpscan-20]}")"

echo
echo "== manufacturer lookups (goal: at least 1,000,000 per second)"
"$root/build-bench/bench/bench_manufacturers"
echo
echo "== list file with one /8 block (goal: within 100 MB peak)"
"$root/build-bench/bench/bench_list_file"
