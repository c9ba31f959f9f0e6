#!/usr/bin/env bash
# Recall over many runs: brings up a namespace lab whose hosts include some that ignore ping
# and some that answer ARP only late (user-space responders, as devices in power save do),
# then scans the lab's whole /20 RUNS times with the real `ordalis` binary inside the lab's
# scanner namespace, with the default settings, and prints for every run how many of the
# expected hosts it found, the hosts it missed, and a total. The goal: every host in every run.
# A benchmark, not a CI test. Needs root (the lab) and python3 (the late responders).
#
# Usage: scripts/recall.sh [RUNS]   (default 50)
# Environment:
#   ORDALIS_BINARY    the binary to run (default: built here in build-recall, Release)
#   RECALL_SLEEPY     number of late-answering hosts (default 16)
#   RECALL_ARP_DELAY  their ARP delay in milliseconds (default 300)
#   RECALL_EXTRA      ordinary extra hosts (default 0)
#   RECALL_THREADS    ThreadCount of the scans (default: the settings' default)
# Exit status: 0 when every run found every host, 1 when a host was missed, 2 on other
# failures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-50}
sleepy=${RECALL_SLEEPY:-16}
delay=${RECALL_ARP_DELAY:-300}
extra=${RECALL_EXTRA:-0}
threads=${RECALL_THREADS:-}

fail() {
    echo "recall: $*" >&2
    exit 2
}
[[ $runs =~ ^[0-9]+$ ]] && ((runs >= 1)) || fail "RUNS must be a number of 1 or more: '$runs'"
[ "$(id -u)" -eq 0 ] || fail "the lab needs root (network namespaces); run it as root"
command -v python3 >/dev/null || fail "python3 is needed for the late ARP responders"

binary=${ORDALIS_BINARY:-}
if [ -z "$binary" ]; then
    bash scripts/setup.sh
    cmake -S . -B build-recall -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDALIS_BUILD_TESTS=OFF \
        -DORDALIS_BUILD_BENCH=OFF >/dev/null
    cmake --build build-recall -j "$(nproc)" --target ordalis >/dev/null
    binary=$root/build-recall/ordalis
fi
[ -x "$binary" ] || fail "no ordalis binary at $binary"

lab=rcl$$
lab=${lab:0:6}
home=$(mktemp -d /tmp/ordalis-recall.XXXXXX)
cleanup() {
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    rm -rf "$home"
}
trap cleanup EXIT

bash scripts/lab.sh up "$lab" --hosts "$extra" --sleepy "$sleepy" --arp-delay "$delay"
truth=$(bash scripts/lab.sh truth "$lab")
state=$(dirname "$truth")
fact() { awk -F'\t' -v key="$1" '$1 == key {print $2}' "$state/network.tsv"; }
scan_ns=$(fact namespace)
scanner=$(fact scanner)
range=$(fact first_host)-$(fact last_host)

# Expected: every host of the ground truth and the scanner's own address, which answers for
# itself; by address, with what kind of host it is.
declare -A kind
# (awk splits the lines: empty fields between tabs count.)
while read -r address ping; do
    kind[$address]=normal
    [ "$ping" = 0 ] && kind[$address]=no-ping
done < <(awk -F'\t' '!/^#/ {print $1, $5}' "$truth")
while read -r address; do
    if [ "${kind[$address]}" = no-ping ]; then
        kind[$address]=late-arp+no-ping
    else
        kind[$address]=late-arp
    fi
done < <(cut -f1 "$state/sleepy.tsv")
kind[$scanner]=scanner
expected=${#kind[@]}
count_kind() { local k n=0; for k in "${kind[@]}"; do [[ $k == "$1" ]] && n=$((n + 1)); done; echo $n; }

# The settings file, made by a first run that scans nothing of the lab.
ip netns exec "$scan_ns" env ORDALIS_HOME="$home" NO_COLOR=1 "$binary" -o "$home/init.csv" \
    -h "$scanner" >/dev/null 2>&1 || fail "the first run of $binary failed"
if [ -n "$threads" ]; then
    sqlite3 "$home/settings_ordalis.db" \
        "UPDATE Settings SET ValueInt=$threads WHERE Name='ThreadCount'" ||
        fail "cannot set ThreadCount"
fi

echo "== recall: $runs scans of $range with $binary"
echo "   expected $expected hosts: $(count_kind normal) ordinary, $(count_kind no-ping) that ignore ping," \
    "$(count_kind late-arp) answering ARP ${delay} ms late, $(count_kind late-arp+no-ping) both," \
    "and the scanner itself"
total_found=0
total_expected=0
perfect=0
for ((run = 1; run <= runs; run++)); do
    report=$home/run$run.csv
    rm -f "$home"/scan_db_*
    start=$(date +%s.%N)
    output=$(ip netns exec "$scan_ns" env ORDALIS_HOME="$home" NO_COLOR=1 "$binary" \
        -o "$report" -h "$range" 2>&1) || fail "run $run ended with status $?: $output"
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}')
    declare -A seen=()
    if [ -f "$report" ]; then
        while IFS=, read -r address rest; do
            [ "$address" = "IP Address" ] && continue
            seen[$address]=1
        done <"$report"
    fi
    found=0
    missed=""
    extra_found=""
    for address in "${!kind[@]}"; do
        if [ -n "${seen[$address]:-}" ]; then
            found=$((found + 1))
        else
            missed+=" $address(${kind[$address]})"
        fi
    done
    for address in "${!seen[@]}"; do
        [ -n "${kind[$address]:-}" ] || extra_found+=" $address"
    done
    unset seen
    total_found=$((total_found + found))
    total_expected=$((total_expected + expected))
    [ "$found" -eq "$expected" ] && perfect=$((perfect + 1))
    line=$(printf 'run %3d: found %d/%d in %s s' "$run" "$found" "$expected" "$seconds")
    [ -n "$missed" ] && line+="  missed:$missed"
    [ -n "$extra_found" ] && line+="  not in the lab:$extra_found"
    echo "$line"
    # What the late responder of a missed host saw and answered during the run, with the time
    # after the run's start: it tells a request that never came from an answer that got lost.
    for entry in $missed; do
        address=${entry%%(*}
        [[ ${kind[$address]} == late-arp* ]] || continue
        awk -v a="$start" -v b="$end" -v host="$address" \
            '$1 >= a && $1 <= b && $2 == host {printf "         %s at +%.3f s: %s\n", host, $1 - a, substr($0, index($0, $3))}' \
            "$state/responders.log"
    done
done

recall=$(awk -v a="$total_found" -v b="$total_expected" 'BEGIN {printf "%.2f", 100 * a / b}')
echo "total: found $total_found/$total_expected ($recall %); $perfect of $runs runs found every host"
echo "machine load (1, 5, 15 minutes): $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$total_found" -eq "$total_expected" ] || exit 1
