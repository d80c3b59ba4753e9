#!/usr/bin/env python3
"""Writes the timeline panel's C3D fixtures with nothing but struct, independently of
the program's own writer: Intel byte order, float point data, 120 frames per second.

usage: write_c3d.py <tracks|truncated> <output path>

tracks: 200 frames, four markers
  0 "M1"          missing (X, Y, Z all 0) on frames 0-4 and 10-11      -> gaps (0,5) (10,12)
  1 "M2"          jumps 150 in X at frame 50, exactly 100 at frame 120  -> one spike at 50;
                  missing from frame 190 to the end                     -> no gap
  2 "Unlabeled 3" missing on frames 20-29                               -> no gap (label)
  3 "M4"          missing on frames 60-69                               -> gap (60,70)
truncated: the same header and parameters, the data section cut short.
"""
import struct
import sys

FRAMES = 200
RATE = 120.0
LABELS = ["M1", "M2", "Unlabeled 3", "M4"]


def position(marker, frame):
    missing = {0: list(range(0, 5)) + [10, 11], 1: range(190, FRAMES), 2: range(20, 30), 3: range(60, 70)}
    if frame in missing[marker]:
        return (0.0, 0.0, 0.0)
    if marker == 1:
        x = 300.0 + (150.0 if frame >= 50 else 0.0) + (100.0 if frame >= 120 else 0.0)
        return (x, 400.0, 500.0)
    return (500.0 + frame + 100.0 * marker, 600.0, 700.0)


def parameter(group, name, kind, dims, data, last=False):
    body = struct.pack("<bB", kind, len(dims)) + bytes(dims) + data + struct.pack("<B", 0)
    offset = 0 if last else len(body) + 2
    return struct.pack("<bb", len(name), group) + name.encode() + struct.pack("<h", offset) + body


def group(gid, name):
    return struct.pack("<bb", len(name), -gid) + name.encode() + struct.pack("<h", 3) + struct.pack("<B", 0)


def main():
    mode, out = sys.argv[1], sys.argv[2]
    width = 16
    labels = b"".join(l.ljust(width).encode() for l in LABELS)
    params = group(1, "POINT")
    params += parameter(1, "USED", 2, [], struct.pack("<H", len(LABELS)))
    params += parameter(1, "FRAMES", 2, [], struct.pack("<H", FRAMES))
    params += parameter(1, "SCALE", 4, [], struct.pack("<f", -1.0))
    params += parameter(1, "RATE", 4, [], struct.pack("<f", RATE))
    params += parameter(1, "DATA_START", 2, [], struct.pack("<H", 4))
    params += parameter(1, "LABELS", -1, [width, len(LABELS)], labels, last=True)
    section = struct.pack("<BBBB", 1, 0x50, 2, 84) + params
    section = section.ljust(2 * 512, b"\0")

    header = struct.pack("<BBHHHHH", 2, 0x50, len(LABELS), 0, 1, FRAMES, 0)
    header += struct.pack("<f", -1.0) + struct.pack("<HH", 4, 0) + struct.pack("<f", RATE)
    header = header.ljust(512, b"\0")

    data = bytearray()
    for frame in range(FRAMES):
        for marker in range(len(LABELS)):
            x, y, z = position(marker, frame)
            data += struct.pack("<ffff", x, y, z, 0.0)
    if mode == "truncated":
        data = data[: len(data) // 3]
    elif mode != "tracks":
        sys.exit("unknown fixture " + mode)
    with open(out, "wb") as f:
        f.write(header + section + bytes(data))


if __name__ == "__main__":
    main()
