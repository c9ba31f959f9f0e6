#!/usr/bin/env bash
# Benchmark of the names that hosts give themselves: a /24 of the namespace lab where a third
# of the hosts have only a NetBIOS or an mDNS name (a third of those answer mDNS only by
# multicast), a third have a DNS name in the lab's hosts file and a third answer neither.
# One lab host's namespace holds all these addresses; bench/name_responder.py answers for them.
# The silent third runs neither service: its kernel refuses both questions (ICMP port
# unreachable), which ends the wait for it. With BENCH_NAMES_SILENT=drop they instead drop the
# questions, as behind a firewall, and every lookup then waits the whole bounded wait
# (kLocalNameWait); the scan asks while its sweep goes on, so that wait mostly overlaps it.
# Prints the self-named hosts that the report names out of those there are, and the median
# wall time of a command-line scan of the /24 with the lookups against the same scan without
# them (ORDALIS_NO_LOCAL_NAMES=1, which the scan driver honours), as a ratio.
# Goal: every such host named, ratio at most 1.3. Needs root (the lab) and python3.
# Usage: scripts/bench-names.sh [ROUNDS]   (default 3 scans each way)
# Environment: ORDALIS_BENCH_BUILD, the build folder to build ordalis in (default build-bench,
# a Release build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}
build=${ORDALIS_BENCH_BUILD:-build-bench}

if [ "$(id -u)" -ne 0 ]; then
    echo "bench-names: the lab needs root (network namespaces); run it as root" >&2
    exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDALIS_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target ordalis >/dev/null
binary=$root/$build/ordalis

lab=bnm$$
lab=${lab:0:6}
home=$(mktemp -d /tmp/ordalis-bench-names.XXXXXX)
responder_pid=""
cleanup() {
    if [ -n "$responder_pid" ]; then
        kill "$responder_pid" 2>/dev/null || true
        wait "$responder_pid" 2>/dev/null || true
    fi
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    rm -rf "$home"
}
trap cleanup EXIT

# One extra host (10.213.1.100, namespace h13 after the twelve base hosts) carries the rest.
bash scripts/lab.sh up "$lab" --hosts 1 >/dev/null
holder=$lab-h13
ip -n "$holder" -4 addr show dev eth0 | grep -q ' 10\.213\.1\.100/' ||
    { echo "bench-names: $holder does not hold 10.213.1.100" >&2; exit 1; }
scan_ns=$lab-scan
plan=$home/plan.txt
: >"$plan"
self_named=0
silent_mode=${BENCH_NAMES_SILENT:-refuse}
# Each address stands for a host of its own, whose kernel would have its own ICMP rate limit.
ip netns exec "$holder" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_msgs_per_sec=100000 \
    net.ipv4.icmp_msgs_burst=100000
for ((k = 0; k < 90; k++)); do
    address=10.213.1.$((101 + k))
    ip -n "$holder" addr add "$address/20" dev eth0
    case $((k % 3)) in
        0)  # names itself: NetBIOS, mDNS, or mDNS by multicast only, in turn
            kinds=(netbios mdns multicast)
            kind=${kinds[$(((k / 3) % 3))]}
            name=BNM-$k
            [ "$kind" = netbios ] || name=bnm-$k
            echo "$address $kind $name" >>"$plan"
            self_named=$((self_named + 1)) ;;
        1)  # a DNS name in the lab's hosts file
            echo "$address bnm-dns-$k.lab" >>"/etc/netns/$scan_ns/hosts" ;;
        *)  # answers neither
            if [ "$silent_mode" = drop ]; then echo "$address ignore -" >>"$plan"; fi ;;
    esac
done
ip netns exec "$holder" python3 "$root/bench/name_responder.py" "$plan" "$home/ready" \
    >"$home/responder.log" 2>&1 &
responder_pid=$!
for ((i = 0; i < 100; i++)); do
    [ ! -e "$home/ready" ] || break
    sleep 0.1
done
[ -e "$home/ready" ] || { echo "bench-names: responder did not start: $(cat "$home/responder.log")" >&2; exit 1; }

range=10.213.1.1-10.213.1.254
# Wall seconds of one scan writing the report $1; extra environment entries follow.
scan() {
    local report=$1 start end
    shift
    start=$(date +%s.%N)
    ip netns exec "$scan_ns" env ORDALIS_HOME="$home" NO_COLOR=1 "$@" "$binary" \
        -o "$report" -h "$range" >"$home/scan.log" 2>&1 ||
        { echo "bench-names: scan failed: $(tail -n 5 "$home/scan.log")" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One scan to warm up (settings file, page cache), not counted.
scan "$home/warm.csv" >/dev/null
with=()
without=()
for ((r = 0; r < rounds; r++)); do
    without+=("$(scan "$home/plain.csv" ORDALIS_NO_LOCAL_NAMES=1)")
    with+=("$(scan "$home/named.csv")")
done
found=0
while read -r address kind name; do
    [ "$kind" != ignore ] || continue
    expected=$name
    [ "$kind" = netbios ] || expected=$name.local
    grep -q "^$address,$expected," "$home/named.csv" && found=$((found + 1))
done <"$plan"
hosts=$(($(wc -l <"$home/named.csv") - 1))
t_with=$(printf '%s\n' "${with[@]}" | median)
t_without=$(printf '%s\n' "${without[@]}" | median)
echo "silent hosts:                    $silent_mode the questions"
echo "hosts found in the /24:          $hosts"
echo "self-named hosts named:          $found of $self_named"
echo "scan with local names (median):  $t_with s   (${with[*]})"
echo "scan without (median):           $t_without s   (${without[*]})"
awk -v a="$t_with" -v b="$t_without" 'BEGIN { printf "ratio with/without:              %.2f (goal at most 1.30)\n", a / b }'
