#!/usr/bin/env bash
# Regenerates the database seeds of the fuzz corpus from files the program itself writes: a
# command-line scan of 127.0.0.1 (loopback only) with ORDALIS_HOME in a scratch folder makes the
# settings file and a scan database; rows of hosts are then added to the scan's table, as a
# scan that found them would have stored them.
#   fuzz/make_database_seeds.sh PATH/TO/ordalis
set -euo pipefail
binary=${1:?usage: make_database_seeds.sh PATH/TO/ordalis}
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

ORDALIS_HOME=$home "$binary" -o "$home/out.csv" -h 127.0.0.1 >/dev/null
scan=$(ls "$home"/scan_db_*.db | head -n 1)

python3 - "$scan" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = [
    (0x0A000002, "10.0.0.2", "router.lan", "00:11:22:33:44:55", "Example Networks", "", "", 0),
    (0x0A00000A, "10.0.0.10", "Unknown", "3C:D9:2B:01:02:03", "Hewlett Packard", "", "", 0),
    (0x0A000014, "10.0.0.20", "caf\u00e9 & <bar>", "F4:F5:D8:AA:BB:CC", "Google, Inc.", "", "", 0),
    (0x0A00001E, "10.0.0.30", "", "00:00:00:00:00:01", "", "", "", 0),
]
db.executemany("INSERT INTO ScanData (HostIPAddress, HostAddress, HostName, MACAddress, "
               "Manufacturer, Workgroup, Status, StatusLevel) VALUES (?,?,?,?,?,?,?,?)", rows)
db.commit()
db.execute("VACUUM")
db.close()
PY
sqlite3 "$home/settings_ordalis.db" "VACUUM"

mkdir -p "$here/corpus/fuzz_scan_database" "$here/corpus/fuzz_settings_file"
cp "$scan" "$here/corpus/fuzz_scan_database/scan_db_written_by_program.db"
cp "$home/settings_ordalis.db" "$here/corpus/fuzz_settings_file/settings_written_by_program.db"
