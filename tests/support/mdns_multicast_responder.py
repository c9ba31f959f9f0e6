#!/usr/bin/env python3
"""A lab device that answers mDNS only by multicast: it listens on 224.0.0.251:5353 and answers
a query with id 0 from port 5353 that asks PTR of its reverse name with a multicast answer
"NAME.local". Queries with another id or from another port (legacy unicast) get nothing.

    mdns_multicast_responder.py ADDRESS NAME READY_FILE
"""
import socket
import struct
import sys

GROUP = "224.0.0.251"
PORT = 5353


def encode(name):
    return b"".join(bytes([len(label)]) + label for label in name.encode().split(b".")) + b"\0"


def questions(packet):
    """PTR question names of a query (no compression expected in queries)."""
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


def main():
    address, name, ready = sys.argv[1], sys.argv[2], sys.argv[3]
    reverse = ".".join(reversed(address.split("."))) + ".in-addr.arpa"
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", PORT))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton(GROUP) + socket.inet_aton(address))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    with open(ready, "w") as f:
        f.write("ready\n")
    while True:
        packet, sender = sock.recvfrom(9000)
        try:
            qid, flags = struct.unpack(">HH", packet[:4])
            if qid != 0 or flags & 0x8000 or sender[1] != PORT or reverse not in questions(packet):
                continue
        except (IndexError, struct.error, UnicodeDecodeError):
            continue
        answer = struct.pack(">HHHHHH", 0, 0x8400, 0, 1, 0, 0)
        target = encode(name + ".local")
        answer += encode(reverse) + struct.pack(">HHIH", 12, 0x8001, 120, len(target)) + target
        sock.sendto(answer, (GROUP, PORT))


main()
