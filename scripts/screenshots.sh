#!/usr/bin/env bash
# Renders the desktop window into PNG files on an X server: main-idle.png, input-dialog.png
# and settings.png always; as root also main-scanning.png, main-done.png, context-menu.png and
# stored-scan.png, main-changes.png and changes-view.png, taken during and after a real scan
# of a namespace lab made for the purpose (and removed afterwards); the last three are that scan
# opened again through Open DB and compared with an earlier scan made up for the pictures.
# Then the same again at screen scale factor 2 on a 1600x1000 screen, named with "-2x" before
# the ".png" (main-done-2x.png, input-dialog-2x.png, settings-2x.png, ...), each picture the
# whole screen; settings-end-2x.png is the settings dialog scrolled to its
# buttons where it scrolls on that screen.
# Usage: scripts/screenshots.sh [FOLDER]   (default: out/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
folder=${1:-out/screenshots}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ordalis_screenshots

# A private X server, so the pictures never depend on the desktop that runs the script.
source scripts/xvfb.sh
lab=
cleanup() {
    [ -n "$lab" ] && bash "$root/scripts/lab.sh" down "$lab" >/dev/null 2>&1 || true
    stop_xvfb
}
trap cleanup EXIT

# The second pass: a small laptop screen at scale factor 2, on an X server of its size.
scaled_pass() {
    stop_xvfb
    XVFB_SCREEN=1600x1000x24 source scripts/xvfb.sh
    "$@" env DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \
        "$root/build/ordalis_screenshots" --suffix -2x "$folder" "${range[@]}"
}

if [ "$(id -u)" -ne 0 ]; then
    echo "screenshots: not root, so no lab: only the idle window, the input dialog and the settings" >&2
    "$root/build/ordalis_screenshots" "$folder"
    range=()
    scaled_pass
    exit 0
fi

lab=shot$$
lab=${lab:0:6}
bash scripts/lab.sh up "$lab" >/dev/null
network=$(dirname "$(bash scripts/lab.sh truth "$lab")")/network.tsv
first=$(awk -F'\t' '$1 == "first_host" {print $2}' "$network")
last=$(awk -F'\t' '$1 == "last_host" {print $2}' "$network")
# The scan runs inside the lab's scanner namespace, which has no route to any other network.
ip netns exec "$lab-scan" env DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    "$root/build/ordalis_screenshots" "$folder" "$first" "$last"
range=("$first" "$last")
scaled_pass ip netns exec "$lab-scan"
