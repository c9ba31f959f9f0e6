#!/usr/bin/env python3
"""Reads a report file back with Python's own parsers and prints what they saw.

Usage: parse_reports.py html|xml|json|csv FILE

Each output line is a kind followed by fields; every field is "x" and the hex of its UTF-8
bytes, so that any text, empty ones included, crosses over unchanged:
  row x<address> x<name> x<mac> x<manufacturer>   one table row (for CSV also the header)
  item x<text>                                    one HTML statistics list item
A parse error or an unexpected structure prints "error <reason>" and exits with status 1.
"""
import csv
import html.parser
import json
import sys
import xml.etree.ElementTree as ElementTree


class Failure(Exception):
    pass


def field(text):
    return "x" + text.encode("utf-8").hex()


class ReportHtmlParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.items = []
        self.cell = None
        self.item = None

    def handle_starttag(self, tag, attrs):
        if self.cell is not None or self.item is not None:
            raise Failure("markup <%s> inside a value" % tag)
        if tag == "tr" and dict(attrs).get("class") in ("firstrow", "secondrow"):
            self.rows.append([])
        elif tag == "td":
            if not self.rows:
                raise Failure("cell outside a data row")
            self.cell = ""
        elif tag == "li":
            self.item = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
        elif tag == "li" and self.item is not None:
            self.items.append(self.item)
            self.item = None
        elif self.cell is not None or self.item is not None:
            raise Failure("markup </%s> inside a value" % tag)

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        elif self.item is not None:
            self.item += data


def read_html(path):
    with open(path, "rb") as file:
        text = file.read().decode("utf-8")
    parser = ReportHtmlParser()
    parser.feed(text)
    parser.close()
    return parser.rows, parser.items


def read_xml(path):
    root = ElementTree.parse(path).getroot()
    if root.tag != "root" or [child.tag for child in root] != ["host_ip_mac_list"]:
        raise Failure("unexpected document structure")
    rows = []
    for host in root[0]:
        tags = [child.tag for child in host]
        if host.tag != "host" or tags != ["ip_address", "host_name", "mac_address", "manufacturer"]:
            raise Failure("unexpected host element %s %s" % (host.tag, tags))
        rows.append([child.text or "" for child in host])
    return rows, []


def read_json(path):
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    hosts = document["host_ip_mac_list"]["host"]
    keys = ["ip_address", "host_name", "mac_address", "manufacturer"]
    rows = []
    for host in hosts:
        if list(host) != keys:
            raise Failure("unexpected keys %s" % list(host))
        rows.append([host[key] for key in keys])
    return rows, []


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as file:
        rows = list(csv.reader(file, strict=True))
    for row in rows:
        if len(row) != 4:
            raise Failure("a line with %d fields" % len(row))
    return rows, []


READERS = {"html": read_html, "xml": read_xml, "json": read_json, "csv": read_csv}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in READERS:
        print("error usage: parse_reports.py html|xml|json|csv FILE")
        return 2
    try:
        rows, items = READERS[sys.argv[1]](sys.argv[2])
    except (Failure, ValueError, KeyError, TypeError, csv.Error, ElementTree.ParseError) as error:
        print("error %s" % str(error).replace("\n", " "))
        return 1
    for row in rows:
        print("row " + " ".join(field(value) for value in row))
    for item in items:
        print("item " + field(item))
    return 0


if __name__ == "__main__":
    sys.exit(main())
