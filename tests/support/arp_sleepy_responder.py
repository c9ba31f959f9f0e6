#!/usr/bin/env python3
"""Answers ARP requests for one address late, as a device in power save does.

Runs inside a lab host's network namespace (scripts/lab.sh starts it), where the kernel's own
ARP answers are switched off for the interface (arp_ignore=8). Every request for the address
is answered once, DELAY milliseconds after it arrived (by the kernel's receive time stamp, so
that the responder's own scheduling on a busy machine does not add to the delay), from a raw
AF_PACKET socket; other frames are passed over. Requests keep their order, and a request never
delays the answer to another one.

Usage: arp_sleepy_responder.py INTERFACE ADDRESS MAC DELAY_MS READY_FILE
The READY_FILE is created once the socket listens; the program runs until it is killed. Each
request is logged on standard error with the wall-clock time of its arrival in seconds, each
answer with the time it left and how long after its request, and so is any frame that the
socket dropped, so that a missed host can be traced to the side that lost it.
"""

import ctypes
import heapq
import os
import select
import socket
import struct
import sys
import time

ETH_P_ARP = 0x0806
ETH_P_IP = 0x0800
PACKET_OUTGOING = 4
ARP_REQUEST = 1
ARP_REPLY = 2
SO_ATTACH_FILTER = 26
SO_TIMESTAMPNS = 35
SOL_PACKET = 263
PACKET_STATISTICS = 6


def attach_request_filter(sock, own_ip):
    """Lets the kernel pass only ARP requests for our address, as a network card's filter
    would: the lab's sweeps broadcast thousands of requests, and a slow reader of all of them
    could lose its own."""
    code = [
        (0x28, 0, 0, 12),  # ldh [12]: EtherType
        (0x15, 0, 5, ETH_P_ARP),
        (0x28, 0, 0, 20),  # ldh [20]: ARP operation
        (0x15, 0, 3, ARP_REQUEST),
        (0x20, 0, 0, 38),  # ld [38]: target protocol address
        (0x15, 0, 1, struct.unpack("!I", own_ip)[0]),
        (0x06, 0, 0, 0xFFFF),  # accept
        (0x06, 0, 0, 0),  # drop
    ]
    program = b"".join(struct.pack("HBBI", *instruction) for instruction in code)
    buffer = ctypes.create_string_buffer(program)
    fprog = struct.pack("HL", len(code), ctypes.addressof(buffer))
    sock.setsockopt(socket.SOL_SOCKET, SO_ATTACH_FILTER, fprog)
    return buffer  # kept alive by the caller while the filter is attached


def log(text, when=None):
    sys.stderr.write("%.3f %s\n" % (time.time() if when is None else when, text))
    sys.stderr.flush()


def arrival_time(ancillary):
    """The kernel's receive time stamp (wall clock) of a frame, or now when there is none."""
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(data) >= 16:
            seconds, nanoseconds = struct.unpack("qq", data[:16])
            return seconds + nanoseconds / 1e9
    return time.time()


def main():
    if len(sys.argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    interface, address, mac_text, delay_text, ready_file = sys.argv[1:]
    own_ip = socket.inet_aton(address)
    own_mac = bytes.fromhex(mac_text.replace(":", ""))
    if len(own_mac) != 6:
        sys.stderr.write("arp_sleepy_responder: bad MAC %s\n" % mac_text)
        return 2
    delay = int(delay_text) / 1000.0

    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ARP))
    sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    program = attach_request_filter(sock, own_ip)
    sock.bind((interface, ETH_P_ARP))
    # Frames queued before the filter was attached may be anything; they are read as usual.
    with open(ready_file, "w") as ready:
        ready.write("%d\n" % os.getpid())

    # (due time on the wall clock, sequence, frame, arrival of the request), in time order
    pending = []
    sequence = 0
    while True:
        timeout = None
        if pending:
            timeout = max(0.0, pending[0][0] - time.time())
        readable, _, _ = select.select([sock], [], [], timeout)
        if readable:
            frame, ancillary, _, where = sock.recvmsg(2048, 64)
            if where[2] != PACKET_OUTGOING and len(frame) >= 42:
                reply = answer_for(frame, own_ip, own_mac)
                if reply is not None:
                    sequence += 1
                    arrived = arrival_time(ancillary)
                    heapq.heappush(pending, (arrived + delay, sequence, reply, arrived))
                    dropped = struct.unpack(
                        "II", sock.getsockopt(SOL_PACKET, PACKET_STATISTICS, 8))[1]
                    log("%s request %d from %s%s" % (
                        address, sequence, socket.inet_ntoa(reply[38:42]),
                        " (%d frames dropped)" % dropped if dropped else ""), arrived)
        while pending and pending[0][0] <= time.time():
            _, number, reply, arrived = heapq.heappop(pending)
            try:
                sock.send(reply)
                log("%s answer %d, %.0f ms after the request" % (
                    address, number, (time.time() - arrived) * 1000))
            except OSError as error:
                log("%s answer %d not sent: %s" % (address, number, error))


def answer_for(frame, own_ip, own_mac):
    """The reply frame to an ARP request for our address, or None."""
    ether_type = struct.unpack("!H", frame[12:14])[0]
    if ether_type != ETH_P_ARP:
        return None
    hardware, protocol, hardware_length, protocol_length, operation = struct.unpack(
        "!HHBBH", frame[14:22])
    if (hardware, protocol, hardware_length, protocol_length, operation) != (
            1, ETH_P_IP, 6, 4, ARP_REQUEST):
        return None
    sender_mac = frame[22:28]
    sender_ip = frame[28:32]
    target_ip = frame[38:42]
    # Address probes (sender 0.0.0.0) are duplicate-address checks, not questions to answer.
    if target_ip != own_ip or sender_ip == b"\0\0\0\0":
        return None
    ethernet = sender_mac + own_mac + struct.pack("!H", ETH_P_ARP)
    arp = struct.pack("!HHBBH", 1, ETH_P_IP, 6, 4, ARP_REPLY)
    arp += own_mac + own_ip + sender_mac + sender_ip
    # Padded to the 60 bytes of a minimum Ethernet frame, as a network card sends it.
    return (ethernet + arp).ljust(60, b"\0")


if __name__ == "__main__":
    sys.exit(main())
