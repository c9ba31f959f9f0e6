#!/usr/bin/env python3
"""Builds res/manufacturers.txt from the IEEE MA-L, MA-M and MA-S registries.

Input: the CSV files of Debian's ieee-data package (oui.csv, mam.csv, oui36.csv), each with
the header Registry,Assignment,Organization Name,Organization Address.
Output: one KEY=VENDOR line per assignment, KEY in upper-case hexadecimal (6, 7 or 9 digits),
lines sorted by KEY in ascending byte order, UTF-8, each ended by one line feed. Beside it,
manufacturers.date holds the registries' date (YYYY-MM-DD, UTC) in one line: the time in the
source folder's .lastupdate (seconds since 1970, as ieee-data records its download), else the
newest modification time of the CSV files. The program prints it with --version.

Usage: scripts/make_manufacturers.py [--source DIR] [--output FILE]
"""

import argparse
import csv
import datetime
import os
import re
import sys
import tempfile

REGISTRIES = (
    # file, registry name in its rows, key length in hexadecimal digits
    ("oui.csv", "MA-L", 6),
    ("mam.csv", "MA-M", 7),
    ("oui36.csv", "MA-S", 9),
)
HEADER = ["Registry", "Assignment", "Organization Name", "Organization Address"]
HEX_DIGITS = set("0123456789ABCDEF")
# The registries name every subdivided large block (and a few smaller ones) this way.
SUBDIVIDED_OWNER = "ieee registration authority"
LINE_BREAKS = re.compile(r"[\r\n]+")


def clean_vendor(name):
    # A vendor must stay on its line: line breaks inside a name become one space.
    return LINE_BREAKS.sub(" ", name).strip()


def read_registry(path, registry, key_length, entries, report):
    with open(path, encoding="utf-8", newline="") as source:
        rows = csv.reader(source)
        header = next(rows, None)
        if header != HEADER:
            sys.exit(f"{path}: unexpected header {header!r}")
        for number, row in enumerate(rows, start=2):
            if not row:
                continue
            if len(row) < 3 or row[0] != registry:
                sys.exit(f"{path}:{number}: unexpected row {row!r}")
            key = row[1].strip().upper()
            if len(key) != key_length or not set(key) <= HEX_DIGITS:
                sys.exit(f"{path}:{number}: bad assignment {row[1]!r}")
            vendor = clean_vendor(row[2])
            if not vendor:
                report["empty vendors dropped"] += 1
                continue
            if key in entries:
                # The MA-L registry lists a few historic assignments more than once; the first
                # row in registry order is kept so that the output does not depend on chance.
                report["repeated keys dropped"] += 1
                continue
            entries[key] = vendor


def registry_date(source):
    """The date of the registries in the source folder, as YYYY-MM-DD in UTC."""
    seconds = None
    try:
        with open(os.path.join(source, ".lastupdate"), encoding="ascii") as stamp:
            seconds = int(stamp.read().strip())
    except (OSError, ValueError):
        seconds = max(os.path.getmtime(os.path.join(source, name)) for name, _, _ in REGISTRIES)
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d")


def write_replacing(path, data):
    """Writes the bytes to the path through a temporary file in the same folder."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".manufacturers.")
    try:
        with os.fdopen(handle, "wb") as target:
            target.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default="/usr/share/ieee-data",
                        help="folder of oui.csv, mam.csv and oui36.csv")
    parser.add_argument("--output", default=os.path.join(root, "res", "manufacturers.txt"))
    arguments = parser.parse_args()

    entries = {}
    report = {"repeated keys dropped": 0, "empty vendors dropped": 0}
    for file_name, registry, key_length in REGISTRIES:
        read_registry(os.path.join(arguments.source, file_name), registry, key_length,
                      entries, report)

    # Keys are ASCII, so sorting the strings is sorting their bytes; sorting by key alone keeps
    # a 6-digit key before the longer keys that begin with it ("=" sorts after the digits).
    lines = [f"{key}={entries[key]}\n" for key in sorted(entries)]
    data = "".join(lines).encode("utf-8")

    output = os.path.abspath(arguments.output)
    write_replacing(output, data)
    date = registry_date(arguments.source)
    date_file = os.path.join(os.path.dirname(output), "manufacturers.date")
    write_replacing(date_file, (date + "\n").encode("ascii"))

    by_length = {6: 0, 7: 0, 9: 0}
    subdivided = {6: 0, 7: 0, 9: 0}
    for key, vendor in entries.items():
        by_length[len(key)] += 1
        if vendor.lower() == SUBDIVIDED_OWNER:
            subdivided[len(key)] += 1
    longest = max(len(vendor.encode("utf-8")) for vendor in entries.values())

    print(f"{output}: {len(lines)} lines, {len(data)} bytes")
    print(f"{date_file}: registries of {date}")
    for length in (6, 7, 9):
        print(f"  {length}-digit keys: {by_length[length]} "
              f"({subdivided[length]} of them 'IEEE Registration Authority')")
    print(f"  'IEEE Registration Authority' lines: {sum(subdivided.values())}")
    print(f"  longest vendor: {longest} bytes")
    for name, count in report.items():
        print(f"  {name}: {count}")


if __name__ == "__main__":
    main()
