#!/usr/bin/env python3
"""Many lab devices that name themselves, for scripts/bench-names.sh: run in one lab host
namespace whose interface holds every address below. Per address, by its kind:

    netbios    answers a NetBIOS node status request on its port 137 (from that address) with
               the unique name NAME<00> and the group name BENCHGROUP<00>
    mdns       answers an mDNS PTR query for its reverse name: a legacy unicast query (source
               port other than 5353) by unicast, a query from port 5353 by multicast
    multicast  answers only queries with id 0 from port 5353, by multicast
    ignore     binds both ports and never answers, as behind a firewall that drops
    (anything else: nothing listens, so the kernel refuses both questions)

    name_responder.py PLAN_FILE READY_FILE
PLAN_FILE: one "ADDRESS KIND NAME" a line. Runs until killed.
"""
import select
import socket
import struct
import sys

GROUP = "224.0.0.251"


def encode(name):
    return b"".join(bytes([len(label)]) + label for label in name.encode().split(b".")) + b"\0"


def reverse(address):
    return ".".join(reversed(address.split("."))) + ".in-addr.arpa"


def ptr_questions(packet):
    count = struct.unpack(">H", packet[4:6])[0]
    at, names = 12, []
    for _ in range(count):
        labels = []
        while packet[at] != 0:
            length = packet[at]
            labels.append(packet[at + 1:at + 1 + length].decode().lower())
            at += 1 + length
        qtype = struct.unpack(">H", packet[at + 1:at + 3])[0]
        at += 5
        if qtype == 12:
            names.append(".".join(labels))
    return names


def netbios_answer(request, name):
    tid = request[:2]
    entries = [(name, 0x0400), ("BENCHGROUP", 0x8400)]
    data = bytes([len(entries)])
    for entry, flags in entries:
        data += entry.ljust(15).encode()[:15] + b"\0" + struct.pack(">H", flags)
    data += b"\0" * 46  # statistics
    question = request[12:12 + 34]
    return (tid + struct.pack(">HHHHH", 0x8400, 0, 1, 0, 0) + question +
            struct.pack(">HHIH", 0x21, 1, 0, len(data)) + data)


def mdns_answer(qid, owner, target, legacy):
    answer = struct.pack(">HHHHHH", qid, 0x8400, 0, 1, 0, 0)
    rdata = encode(target)
    rrclass = 0x0001 if legacy else 0x8001
    return answer + encode(owner) + struct.pack(">HHIH", 12, rrclass, 120, len(rdata)) + rdata


def bound(address, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, port))
    return sock


def main():
    plan, ready = sys.argv[1], sys.argv[2]
    netbios = {}      # socket on ADDRESS:137 -> name
    unicast = {}      # socket on ADDRESS:5353 -> reverse name
    owners = {}       # reverse name -> (target, kind, its socket on ADDRESS:5353)
    ignoring = []
    first = None
    for line in open(plan):
        parts = line.split()
        if len(parts) != 3:
            continue
        address, kind, name = parts
        first = first or address
        if kind == "netbios":
            netbios[bound(address, 137)] = name
        elif kind in ("mdns", "multicast"):
            sock = bound(address, 5353)
            sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
            sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
            unicast[sock] = reverse(address)
            owners[reverse(address)] = (name + ".local", kind, sock)
        elif kind == "ignore":  # ports open, never an answer: as behind a dropping firewall
            ignoring += [bound(address, 137), bound(address, 5353)]
    # Multicast queries: a socket bound to the group receives only those.
    group = bound(GROUP, 5353)
    group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton(GROUP) + socket.inet_aton(first))
    with open(ready, "w") as f:
        f.write("ready\n")
    sockets = list(netbios) + list(unicast) + ignoring + [group]
    while True:
        readable, _, _ = select.select(sockets, [], [])
        for sock in readable:
            packet, sender = sock.recvfrom(9000)
            try:
                if sock in netbios:
                    if len(packet) >= 50 and not packet[2] & 0x80:
                        sock.sendto(netbios_answer(packet, netbios[sock]), sender)
                    continue
                if sock not in unicast and sock is not group:
                    continue
                qid, flags = struct.unpack(">HH", packet[:4])
                if flags & 0x8000:
                    continue
                legacy = sender[1] != 5353
                for owner in ptr_questions(packet):
                    if owner not in owners:
                        continue
                    target, kind, own = owners[owner]
                    if kind == "multicast" and (legacy or qid != 0):
                        continue
                    answer = mdns_answer(qid if legacy else 0, owner, target, legacy)
                    own.sendto(answer, sender if legacy else (GROUP, 5353))
            except (IndexError, struct.error, UnicodeDecodeError, OSError):
                continue


main()
