#!/usr/bin/env python3
"""Builds res/manufacturers.txt from the IEEE MA-L, MA-M and MA-S registries.

A developer runs this by hand; the build and the tests never do, so the list stays committed and
a build needs no registry.

Sources, newest first:
  oui-data (default)  the npm package oui-data (BSD-2-Clause): index.json maps each assignment,
                      6, 7 or 9 hexadecimal digits, to its registry entry, whose first line is
                      the organisation. Without --oui-data the latest version is downloaded from
                      the npm registry (the one `npm config get registry` names, or --registry)
                      into a cache folder, checked against the registry's integrity and shasum;
                      --oui-data takes a downloaded tarball (a cached one keeps its registry
                      facts in a .json beside it) or an unpacked package folder instead.
  --ieee-data DIR     the CSV files of Debian's ieee-data package (oui.csv, mam.csv, oui36.csv),
                      each with the header Registry,Assignment,Organization Name,Organization
                      Address. Older (Debian's copy is from 2022) but always at hand.

Output: one KEY=VENDOR line per assignment, KEY in upper-case hexadecimal (6, 7 or 9 digits),
lines sorted by KEY in ascending byte order, UTF-8, each ended by one line feed; the first
entry of a repeated key is kept. Beside it:
  manufacturers.date    the registries' date (YYYY-MM-DD, UTC) in one line, which the program
                        prints with --version and shows in its About box. For oui-data it is the
                        day the package version was published (from the registry, or --date);
                        for ieee-data the time in the folder's .lastupdate (seconds since 1970,
                        as ieee-data records its download), else the newest CSV modification.
  manufacturers.source  "Name: value" lines: which package and version the list was made from,
                        its licence, and for oui-data the tarball's integrity and publication.

Usage: scripts/make_manufacturers.py [--oui-data TARBALL_OR_FOLDER [--date YYYY-MM-DD]]
                                     [--ieee-data DIR] [--cache DIR] [--registry URL]
                                     [--output FILE]
"""

import argparse
import base64
import csv
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import urllib.request

REGISTRIES = (
    # ieee-data file, registry name in its rows, key length in hexadecimal digits
    ("oui.csv", "MA-L", 6),
    ("mam.csv", "MA-M", 7),
    ("oui36.csv", "MA-S", 9),
)
REGISTRY_OF_LENGTH = {length: registry for _, registry, length in REGISTRIES}
HEADER = ["Registry", "Assignment", "Organization Name", "Organization Address"]
HEX_DIGITS = set("0123456789ABCDEF")
# The registries name every subdivided large block (and a few smaller ones) this way.
SUBDIVIDED_OWNER = "ieee registration authority"
LINE_BREAKS = re.compile(r"[\r\n]+")
DATE = re.compile(r"^\d{4}-\d{2}-\d{2}$")

PACKAGE = "oui-data"
# Far above the package's few megabytes; a larger answer is not the package.
MAX_DOWNLOAD = 64 * 1024 * 1024
MAX_INDEX = 256 * 1024 * 1024
TIMEOUT_SECONDS = 60


def clean_vendor(name):
    # A vendor must stay on its line: line breaks inside a name become one space.
    return LINE_BREAKS.sub(" ", name).strip()


def add_entry(entries, report, key, vendor, where):
    key = key.strip().upper()
    if len(key) not in REGISTRY_OF_LENGTH or not set(key) <= HEX_DIGITS:
        sys.exit(f"{where}: bad assignment {key!r}")
    vendor = clean_vendor(vendor)
    if not vendor:
        report["empty vendors dropped"] += 1
        return
    if key in entries:
        # The MA-L registry lists a few historic assignments more than once; the first entry
        # in registry order is kept so that the output does not depend on chance.
        report["repeated keys dropped"] += 1
        return
    entries[key] = vendor


# ---- Debian's ieee-data ----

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
            if len(row[1].strip()) != key_length:
                sys.exit(f"{path}:{number}: bad assignment {row[1]!r}")
            add_entry(entries, report, row[1], row[2], f"{path}:{number}")


def ieee_data_date(source):
    """The date of the registries in the source folder, as YYYY-MM-DD in UTC."""
    seconds = None
    try:
        with open(os.path.join(source, ".lastupdate"), encoding="ascii") as stamp:
            seconds = int(stamp.read().strip())
    except (OSError, ValueError):
        seconds = max(os.path.getmtime(os.path.join(source, name)) for name, _, _ in REGISTRIES)
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d")


def ieee_data_version():
    try:
        result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ieee-data"],
                                capture_output=True, text=True, check=True)
        return result.stdout.strip() or "unknown"
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def read_ieee_data(source, entries, report):
    for file_name, registry, key_length in REGISTRIES:
        read_registry(os.path.join(source, file_name), registry, key_length, entries, report)
    facts = [
        ("Package", "ieee-data (Debian)"),
        ("Version", ieee_data_version()),
        ("License", "see the ieee-data package's copyright file"),
        ("Folder", os.path.abspath(source)),
    ]
    return ieee_data_date(source), facts


# ---- The npm package oui-data ----

def fetch(url, accept):
    request = urllib.request.Request(url, headers={"Accept": accept,
                                                   "User-Agent": "ordalis-make-manufacturers"})
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT_SECONDS) as answer:
            data = answer.read(MAX_DOWNLOAD + 1)
    except OSError as error:
        sys.exit(f"{url}: cannot download ({error}); give a downloaded tarball with --oui-data, "
                 f"or build from Debian's older copy with --ieee-data /usr/share/ieee-data")
    if len(data) > MAX_DOWNLOAD:
        sys.exit(f"{url}: larger than {MAX_DOWNLOAD} bytes; not the {PACKAGE} package")
    return data


def check_integrity(data, integrity, shasum, where):
    """Checks the tarball against the registry's subresource-integrity string and sha1 sum."""
    checked = False
    for item in (integrity or "").split():
        algorithm, _, expected = item.partition("-")
        if algorithm not in ("sha512", "sha384", "sha256", "sha1"):
            continue
        actual = base64.b64encode(hashlib.new(algorithm, data).digest()).decode("ascii")
        if actual != expected.split("?")[0]:
            sys.exit(f"{where}: {algorithm} integrity mismatch; delete it and download again")
        checked = True
    if shasum:
        if hashlib.sha1(data).hexdigest() != shasum.lower():
            sys.exit(f"{where}: shasum mismatch; delete it and download again")
        checked = True
    if not checked:
        sys.exit(f"{where}: the registry gives no integrity or shasum to check it against")


def npm_registry():
    """The registry npm itself is set up to use, so that a mirror or proxy applies here too."""
    try:
        result = subprocess.run(["npm", "config", "get", "registry"], capture_output=True,
                                text=True, check=True, timeout=TIMEOUT_SECONDS)
    except (OSError, subprocess.SubprocessError) as error:
        sys.exit(f"cannot ask npm for its registry ({error}); give it with --registry URL or a "
                 f"downloaded tarball with --oui-data")
    registry = result.stdout.strip()
    if not re.match(r"^https?://", registry):
        sys.exit(f"npm gives the registry {registry!r}; give one with --registry URL")
    return registry


def default_cache():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "ordalis", PACKAGE)


def download_latest(registry, cache):
    """Downloads the latest oui-data tarball into the cache; returns its path and facts."""
    registry = registry.rstrip("/")
    url = f"{registry}/{PACKAGE}"
    try:
        document = json.loads(fetch(url, "application/json"))
        version = document["dist-tags"]["latest"]
        manifest = document["versions"][version]
        dist = manifest["dist"]
        tarball_url = dist["tarball"]
    except (ValueError, KeyError, TypeError) as error:
        sys.exit(f"{url}: not a package document with a latest version ({error!r})")
    if not re.fullmatch(r"[0-9A-Za-z.+-]+", version):
        sys.exit(f"{url}: odd version {version!r}")
    # The tarball must come from the registry asked, not from wherever the document points.
    wanted = urllib.parse.urlsplit(registry)
    got = urllib.parse.urlsplit(tarball_url)
    if (got.scheme, got.netloc) != (wanted.scheme, wanted.netloc):
        sys.exit(f"{url}: tarball {tarball_url} is not on {registry}")
    published = (document.get("time") or {}).get(version, "")
    meta = {
        "name": PACKAGE,
        "version": version,
        "license": manifest.get("license", ""),
        "tarball": tarball_url,
        "integrity": dist.get("integrity", ""),
        "shasum": dist.get("shasum", ""),
        "published": published,
    }

    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, f"{PACKAGE}-{version}.tgz")
    if os.path.exists(path):
        with open(path, "rb") as cached:
            data = cached.read()
        check_integrity(data, meta["integrity"], meta["shasum"], path)
        print(f"{path}: cached copy of {PACKAGE} {version}")
    else:
        data = fetch(tarball_url, "application/octet-stream")
        check_integrity(data, meta["integrity"], meta["shasum"], tarball_url)
        write_replacing(path, data)
        print(f"{path}: downloaded {PACKAGE} {version}")
    write_replacing(metadata_path(path), (json.dumps(meta, indent=2) + "\n").encode("utf-8"))
    return path


def metadata_path(tarball):
    # What the registry said about a cached tarball, which the tarball itself does not carry.
    return re.sub(r"\.tgz$", "", tarball) + ".json"


def read_package_files(path):
    """package.json and index.json of a tarball or an unpacked package folder, as bytes."""
    names = ("package.json", "index.json")
    if os.path.isdir(path):
        folder = path
        if not os.path.exists(os.path.join(folder, "index.json")):
            folder = os.path.join(path, "package")
        files = []
        for name in names:
            with open(os.path.join(folder, name), "rb") as source:
                files.append(source.read(MAX_INDEX + 1))
        return files
    try:
        with tarfile.open(path, "r:*") as archive:
            files = []
            for name in names:
                # Only these two members are read, and never written anywhere.
                member = archive.getmember(f"package/{name}")
                if not member.isfile() or member.size > MAX_INDEX:
                    sys.exit(f"{path}: package/{name} is not a plain file of a sane size")
                files.append(archive.extractfile(member).read())
            return files
    except (tarfile.TarError, KeyError, OSError) as error:
        sys.exit(f"{path}: not an {PACKAGE} tarball ({error})")


def read_oui_data(path, date, entries, report):
    package_bytes, index_bytes = read_package_files(path)
    try:
        package = json.loads(package_bytes)
    except ValueError as error:
        sys.exit(f"{path}: package.json: {error}")
    if package.get("name") != PACKAGE:
        sys.exit(f"{path}: package {package.get('name')!r}, not {PACKAGE}")

    meta = {}
    if os.path.isfile(metadata_path(path)):
        with open(metadata_path(path), encoding="utf-8") as source:
            meta = json.load(source)
        if meta.get("version") != package.get("version"):
            sys.exit(f"{metadata_path(path)}: describes version {meta.get('version')}, "
                     f"the tarball is {package.get('version')}")
        with open(path, "rb") as source:
            check_integrity(source.read(), meta.get("integrity"), meta.get("shasum"), path)
    if date is None:
        published = meta.get("published", "")
        if not published:
            sys.exit(f"{path}: no publication date known; give it with --date YYYY-MM-DD")
        moment = datetime.datetime.fromisoformat(published.replace("Z", "+00:00"))
        date = moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%d")

    def keep_first(pairs):
        # A repeated key in the JSON keeps its first entry, as a repeated CSV row does.
        result = {}
        for key, value in pairs:
            if key in result:
                report["repeated keys dropped"] += 1
                continue
            result[key] = value
        return result

    try:
        index = json.loads(index_bytes, object_pairs_hook=keep_first)
    except ValueError as error:
        sys.exit(f"{path}: index.json: {error}")
    if not isinstance(index, dict):
        sys.exit(f"{path}: index.json is not an object")
    for key, entry in index.items():
        if not isinstance(entry, str):
            sys.exit(f"{path}: index.json: entry {key!r} is not a string")
        # The entry is the registry's organisation name followed by its address lines.
        add_entry(entries, report, key, LINE_BREAKS.split(entry, 1)[0], f"{path}: index.json")

    facts = [
        ("Package", PACKAGE),
        ("Version", str(package.get("version", "unknown"))),
        ("License", str(package.get("license", "unknown"))),
    ]
    for name, field in (("Integrity", "integrity"), ("Published", "published")):
        if meta.get(field):
            facts.append((name, meta[field]))
    return date, facts


# ---- Output ----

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
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--oui-data", metavar="PATH",
                        help=f"a downloaded {PACKAGE} tarball or unpacked package folder "
                             "(default: download the latest)")
    source.add_argument("--ieee-data", "--source", metavar="DIR", dest="ieee_data",
                        help="build from Debian's ieee-data folder instead, e.g. "
                             "/usr/share/ieee-data")
    parser.add_argument("--date", help=f"the {PACKAGE} version's publication date, YYYY-MM-DD, "
                                       "when the registry did not tell it")
    parser.add_argument("--cache", default=default_cache(),
                        help="folder for downloaded tarballs (default: %(default)s)")
    parser.add_argument("--registry",
                        help="npm registry to download from (default: the one npm uses)")
    parser.add_argument("--output", default=os.path.join(root, "res", "manufacturers.txt"))
    arguments = parser.parse_args()
    if arguments.date is not None and not DATE.match(arguments.date):
        parser.error("--date must be YYYY-MM-DD")
    if arguments.date is not None and arguments.ieee_data:
        parser.error("--date is for oui-data; ieee-data records its own date")

    # Everything is read and checked before any output file is touched.
    entries = {}
    report = {"repeated keys dropped": 0, "empty vendors dropped": 0}
    if arguments.ieee_data:
        date, facts = read_ieee_data(arguments.ieee_data, entries, report)
    else:
        path = arguments.oui_data or download_latest(arguments.registry or npm_registry(),
                                                     arguments.cache)
        date, facts = read_oui_data(path, arguments.date, entries, report)
    if not entries:
        sys.exit("the registries gave no assignments")

    # Keys are ASCII, so sorting the strings is sorting their bytes; sorting by key alone keeps
    # a 6-digit key before the longer keys that begin with it ("=" sorts after the digits).
    lines = [f"{key}={entries[key]}\n" for key in sorted(entries)]
    data = "".join(lines).encode("utf-8")
    facts.append(("Registry-Date", date))
    source_text = "".join(f"{name}: {value}\n" for name, value in facts)

    output = os.path.abspath(arguments.output)
    folder = os.path.dirname(output)
    date_file = os.path.join(folder, "manufacturers.date")
    source_file = os.path.join(folder, "manufacturers.source")
    write_replacing(output, data)
    write_replacing(date_file, (date + "\n").encode("ascii"))
    write_replacing(source_file, source_text.encode("utf-8"))

    by_length = {6: 0, 7: 0, 9: 0}
    subdivided = {6: 0, 7: 0, 9: 0}
    for key, vendor in entries.items():
        by_length[len(key)] += 1
        if vendor.lower() == SUBDIVIDED_OWNER:
            subdivided[len(key)] += 1
    longest = max(len(vendor.encode("utf-8")) for vendor in entries.values())

    print(f"{output}: {len(lines)} lines, {len(data)} bytes")
    print(f"{date_file}: registries of {date}")
    print(f"{source_file}: " + ", ".join(f"{name} {value}" for name, value in facts[:3]))
    for length in (6, 7, 9):
        print(f"  {REGISTRY_OF_LENGTH[length]} ({length}-digit keys): {by_length[length]} "
              f"({subdivided[length]} of them 'IEEE Registration Authority')")
    print(f"  'IEEE Registration Authority' lines: {sum(subdivided.values())}")
    print(f"  longest vendor: {longest} bytes")
    for name, count in report.items():
        print(f"  {name}: {count}")


if __name__ == "__main__":
    main()
