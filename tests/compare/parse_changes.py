#!/usr/bin/env python3
"""Reads an ordalis-compare report back with Python's own parsers and prints what they saw.

Usage: parse_changes.py html|xml|json|csv FILE

Each output line is "row" followed by six fields (change, IP address, MAC address, host
name, manufacturer, details); every field is "x" and the hex of its UTF-8 bytes, so that any
text, empty ones included, crosses over unchanged. For CSV the header is the first row; for
JSON and XML a line "previous x<address> x<name>" follows each change that has them and a
line "flag" each locally administered one. A parse error or an unexpected structure prints
"error <reason>" and exits with status 1.
"""
import csv
import html.parser
import json
import sys
import xml.etree.ElementTree as ElementTree

COLUMNS = ["Change", "IP Address", "MAC Address", "Host Name", "Manufacturer", "Details"]


class Failure(Exception):
    pass


def field(text):
    return "x" + text.encode("utf-8").hex()


def row(values):
    return "row " + " ".join(field(value) for value in values)


class ChangesHtmlParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headers = []
        self.rows = []
        self.cell = None

    def handle_starttag(self, tag, attrs):
        if self.cell is not None:
            raise Failure("markup <%s> inside a value" % tag)
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
        elif tag == "th" and self.cell is not None:
            self.headers.append(self.cell)
            self.cell = None
        elif self.cell is not None:
            raise Failure("markup </%s> inside a value" % tag)

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def read_html(path):
    with open(path, "rb") as file:
        text = file.read().decode("utf-8")
    parser = ChangesHtmlParser()
    parser.feed(text)
    parser.close()
    if parser.headers != COLUMNS:
        raise Failure("unexpected headers %s" % parser.headers)
    return [row(cells) for cells in parser.rows if cells]


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as file:
        rows = list(csv.reader(file, strict=True))
    for cells in rows:
        if len(cells) != 6:
            raise Failure("a line with %d fields" % len(cells))
    return [row(cells) for cells in rows]


def read_json(path):
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    if list(document) != ["earlier", "later", "summary", "changes"]:
        raise Failure("unexpected keys %s" % list(document))
    keys = ["change", "ipAddress", "macAddress", "hostName", "manufacturer", "details"]
    lines = []
    for change in document["changes"]:
        lines.append(row([change[key] for key in keys]))
        if change["previousIpAddress"] is not None:
            lines.append("previous " + field(change["previousIpAddress"]) + " " +
                         field(change["previousHostName"]))
        if change["locallyAdministered"] is True:
            lines.append("flag")
    return lines


def read_xml(path):
    root = ElementTree.parse(path).getroot()
    if root.tag != "scan_changes" or [child.tag for child in root][:2] != ["earlier", "later"]:
        raise Failure("unexpected document structure")
    tags = ["ip_address", "mac_address", "host_name", "manufacturer", "details"]
    lines = []
    for change in root[2:]:
        children = [child.tag for child in change]
        if change.tag != "change" or children[:5] != tags:
            raise Failure("unexpected change element %s %s" % (change.tag, children))
        lines.append(row([change.get("kind")] + [child.text or "" for child in change[:5]]))
        if children[5:] == ["previous_ip_address", "previous_host_name"]:
            lines.append("previous " + field(change[5].text or "") + " " +
                         field(change[6].text or ""))
        elif children[5:]:
            raise Failure("unexpected elements %s" % children[5:])
        if change.get("locally_administered") == "true":
            lines.append("flag")
    return lines


READERS = {"html": read_html, "xml": read_xml, "json": read_json, "csv": read_csv}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in READERS:
        print("error usage: parse_changes.py html|xml|json|csv FILE")
        return 2
    try:
        lines = READERS[sys.argv[1]](sys.argv[2])
    except (Failure, ValueError, KeyError, TypeError, IndexError, csv.Error,
            ElementTree.ParseError) as error:
        print("error %s" % str(error).replace("\n", " "))
        return 1
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
