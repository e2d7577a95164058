#!/usr/bin/env python3
"""Sorts the bytes of a capture of a game's LAN into the game's own and the session layer's.

    lan_traffic_classify.py CAPTURE.pcap FROM TO MACHINES

Reads the Ethernet frames of a classic pcap file (microsecond or nanosecond stamps) taken
between FROM and TO (seconds since the epoch) on a LAN of MACHINES machines, and prints per
direction of a link (one machine to one other) and second what was sent: lines of "name
count bytes", then "total bytes" and "own bytes", the session layer's own: everything but
game messages and their acknowledgements. Game messages are named by their type.

What it reads, byte by byte (integers big-endian unless noted):

  Ethernet  14: 6 destination, 6 source, 2 type (0x0800 IPv4; others are skipped)
  IPv4      4 * IHL bytes (low nibble of byte 0); byte 9 protocol (17 UDP); 12..15
            source, 16..19 destination; fragments are skipped
  UDP       8: 2 source port, 2 destination port, 2 length, 2 checksum
  payload   starting 'Q' 'B': the session's datagrams outside a link (enumeration,
            player lists): session control, whole.
            Otherwise ENet as the session layer sends it:
              2  peer id and flags; 0x8000: 2 bytes of sent time follow
              4  the link's tag, where ENet keeps its checksum
              then commands, each opening with 1 command byte (low 4 bits the number,
              0x80 acknowledgement wanted), 1 channel, 2 reliable sequence number:
               1 acknowledge        8: 4 received reliable sequence number, 6 sent time
               2 connect           48     3 verify connect  44     4 disconnect  8
               5 ping               4    10 bandwidth limit 12    11 throttle   16
               6 send reliable      6 + n: 4 data length n
               7 send unreliable    8 + n: 6 data length n
               8 send fragment     24 + n: 4 start sequence number, 6 data length n,
                                           12 fragment number (32 bits)
               9 send unsequenced   8 + n: 6 data length n
              12 unreliable fragment as 8
            The first byte of a packet's data is the session layer's message kind: 0x01
            is a guaranteed game message, 0x40..0x5F a bundle of unguaranteed ones, 0x02
            a report alone, every other kind the layer's own control. A game message goes
            on with two LEB128 player ids (7 bits a byte, 0x80 for more), then the game's
            bytes, the first its type: 0x11 map, 0x22 block hit, 0x33 ship hit, 0x44 add
            block, 0x55 control, 0x66 sync. A bundle (kind bits 0..3: entries less one,
            0x10: a 4-byte report follows) has 2 bundle number, 2 sequence number of its
            first entry, then entries of the two ids, a LEB128 size (not in the last) and
            the game's bytes. A bundle is named for its newest entry; one whose newest
            entry went before is "game copies"; a report alone is the layer's own.

An acknowledgement counts as what it acknowledges: the reliable command with its channel
and sequence number sent the other way. A datagram's headers (Ethernet, IP, UDP, ENet) are
shared among its commands in proportion to their sizes.
"""
import struct
import sys
from collections import defaultdict

FIXED = {1: 8, 2: 48, 3: 44, 4: 8, 5: 4, 10: 12, 11: 16}
DATA = {6: (4, 6), 7: (6, 8), 8: (6, 24), 9: (6, 8), 12: (6, 24)}  # length offset, header
GAME = 0x01
BUNDLE = 0x40
REPORT = 0x02
GAME_TYPES = {0x11: "map", 0x22: "block_hit", 0x33: "ship_hit", 0x44: "add_block",
              0x55: "control", 0x66: "sync"}


def leb128(data, at):
    """The LEB128 number at `at` and where it ends."""
    value, shift = 0, 0
    while at < len(data):
        value |= (data[at] & 0x7F) << shift
        shift += 7
        at += 1
        if not data[at - 1] & 0x80:
            break
    return value, at


def game_name(data, link=None, seen=None):
    """"game TYPE" for a packet of a game message or bundle, None for the session's own.
    `seen` holds the (link, sequence number) of bundle entries met so far."""
    if data and data[0] & 0xE0 == BUNDLE:
        count = (data[0] & 0x0F) + 1
        at = 3 + (4 if data[0] & 0x10 else 0)
        if at + 2 > len(data):
            return None
        newest = struct.unpack("<H", data[at:at + 2])[0] + count - 1 & 0xFFFF
        at += 2
        for i in range(count):
            _, at = leb128(data, at)
            _, at = leb128(data, at)
            if i + 1 < count:
                size, at = leb128(data, at)
                at += size
        key = (link, newest)
        if seen is not None and key in seen:
            return "game copies"
        if seen is not None:
            seen.add(key)
        kind = GAME_TYPES.get(data[at]) if at < len(data) else None
        return "game " + (kind or "other")
    if data[:1] != bytes([GAME]):
        return None
    at = 1
    for _ in range(2):  # sender, receiver
        while at < len(data) and data[at] & 0x80:
            at += 1
        at += 1
    kind = GAME_TYPES.get(data[at]) if at < len(data) else None
    return "game " + (kind or "other")


def frames(path, start, end):
    with open(path, "rb") as f:
        head = f.read(24)
        if len(head) < 24:
            return
        magic = struct.unpack("<I", head[:4])[0]
        order = "<"
        if magic in (0xD4C3B2A1, 0x4D3CB2A1):
            order = ">"
            magic = struct.unpack(">I", head[:4])[0]
        if magic not in (0xA1B2C3D4, 0xA1B23C4D):
            sys.exit("not a pcap file: " + path)
        scale = 1e-9 if magic == 0xA1B23C4D else 1e-6
        if struct.unpack(order + "I", head[20:24])[0] != 1:
            sys.exit("not an Ethernet capture: " + path)
        while True:
            rec = f.read(16)
            if len(rec) < 16:
                return
            sec, frac, incl, orig = struct.unpack(order + "IIII", rec)
            data = f.read(incl)
            if len(data) < incl:
                return  # a capture stopped mid-record
            t = sec + frac * scale
            if start <= t <= end:
                yield orig, data


def commands(payload):
    """The ENet commands of a datagram as (number, flags, channel, seq, size, data); None
    when it does not parse."""
    if len(payload) < 2:
        return None
    at = 2 + (2 if struct.unpack(">H", payload[:2])[0] & 0x8000 else 0) + 4
    out = []
    while at < len(payload):
        if len(payload) - at < 4:
            return None
        byte, channel, seq = struct.unpack(">BBH", payload[at:at + 4])
        number = byte & 0x0F
        if number in FIXED:
            size, data = FIXED[number], b""
        elif number in DATA:
            off, head = DATA[number]
            if len(payload) - at < head:
                return None
            n = struct.unpack(">H", payload[at + off:at + off + 2])[0]
            size, data = head + n, payload[at + head:at + head + n]
        else:
            return None
        if at + size > len(payload):
            return None
        out.append((number, byte & 0x80, channel, seq, size, payload[at:at + size], data))
        at += size
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    path, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    machines = int(sys.argv[4])
    count = defaultdict(int)
    size = defaultdict(float)
    reliable = {}   # (from, to, channel, seq) -> name of what was sent
    fragments = {}  # (from, to, channel, start seq) -> name
    seen = set()    # ((from, to), sequence number) of bundle entries
    for wire, frame in frames(path, start, end):
        if len(frame) < 14 + 20 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        ihl = (ip[0] & 0x0F) * 4
        if ip[9] != 17 or struct.unpack(">H", ip[6:8])[0] & 0x3FFF or len(ip) < ihl + 8:
            continue
        sport, dport = struct.unpack(">HH", ip[ihl:ihl + 4])
        src, dst = (ip[12:16], sport), (ip[16:20], dport)
        payload = ip[ihl + 8:]
        if payload[:2] == b"QB":
            parts = [("outside a link", len(payload))]
        else:
            cmds = commands(payload)
            if cmds is None:
                parts = [("unreadable", len(payload))]
            else:
                parts = []
                for number, ack, channel, seq, n, raw, data in cmds:
                    if number == 1:
                        got = struct.unpack(">H", raw[4:6])[0]
                        name = reliable.get((dst, src, channel, got), "control") + " ack"
                    elif number == 5:
                        name = "ping"
                    elif number in DATA:
                        if number in (8, 12) and struct.unpack(">I", raw[12:16])[0] != 0:
                            first = struct.unpack(">H", raw[4:6])[0]
                            name = fragments.get((src, dst, channel, first), "control")
                        else:
                            name = game_name(data, (src, dst), seen)
                            if name is None:
                                name = "report" if data[:1] == bytes([REPORT]) else "control"
                            if number in (8, 12):
                                fragments[(src, dst, channel, struct.unpack(">H", raw[4:6])[0])] = name
                    else:
                        name = "control"
                    if ack:
                        reliable[(src, dst, channel, seq)] = name
                    parts.append((name, n))
        body = sum(n for _, n in parts) or 1
        for name, n in parts:
            count[name] += 1
            size[name] += wire * n / body
    seconds = end - start
    links = max(1, machines * (machines - 1))
    for name in sorted(count):
        print("%s %.2f %.1f" % (name.replace(" ", "_"), count[name] / seconds / links,
                                size[name] / seconds / links))
    total = sum(size.values())
    own = total - sum(v for k, v in size.items() if k.startswith("game"))
    print("total %.1f" % (total / seconds / links))
    print("own %.1f" % (own / seconds / links))


if __name__ == "__main__":
    main()
