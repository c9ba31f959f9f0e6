#!/usr/bin/env bash
# The main job on a fresh machine: installs and builds, brings up the namespace lab, runs a
# real scan of the lab's network with the ordalis binary inside the lab's scanner namespace,
# writes an HTML report, prints where it is, and takes the lab down again. Needs root.
# Usage: scripts/demo.sh [REPORT]   (default: out/lab-report.html)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "demo: the lab needs root (network namespaces); run it as root" >&2
    exit 1
fi

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ordalis

report=${1:-out/lab-report.html}
mkdir -p "$(dirname "$report")"
report=$(cd "$(dirname "$report")" && pwd)/$(basename "$report")
# Settings and scan databases of the demo stay beside the report, in a folder of their own.
home=$root/out/demo-home
rm -rf "$home"
mkdir -p "$home"
lab=demo$$
lab=${lab:0:6}

cleanup() {
    bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
}
trap cleanup EXIT

echo "Bringing up the namespace lab '$lab'..."
bash scripts/lab.sh up "$lab"
network=$(dirname "$(bash scripts/lab.sh truth "$lab")")/network.tsv
first=$(awk -F'\t' '$1 == "first_host" {print $2}' "$network")
last=$(awk -F'\t' '$1 == "last_host" {print $2}' "$network")

# The scan runs inside the lab's scanner namespace, which has no route to any other network.
status=0
ORDALIS_HOME=$home ip netns exec "$lab-scan" "$root/build/ordalis" -o "$report" -h "$first-$last" ||
    status=$?

echo
echo "Lab ground truth: $(grep -vc '^#' "$(bash scripts/lab.sh truth "$lab")") hosts"
echo "HTML report: $report"
exit $status
