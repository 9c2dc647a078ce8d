#!/usr/bin/env python3
"""Looks at the browser's screenshot of the red-above-blue post: red pixels in
the upper part, blue ones in the lower, white around. Exit 0 when so."""

import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("an 8-bit RGB(A) picture expected")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for r in range(height):
        kind, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def main():
    width, height, rows = read_png(sys.argv[1])
    red_rows, blue_rows = [], []
    for y, row in enumerate(rows):
        for r, g, b in row:
            if r > 120 and r > 2 * g and r > 2 * b:
                red_rows.append(y)
            elif b > 120 and b > 1.5 * r and b > 1.5 * g:
                blue_rows.append(y)
    print("red pixels %d, blue pixels %d" % (len(red_rows), len(blue_rows)))
    if len(red_rows) < 2000 or len(blue_rows) < 2000:
        print("the post's colours are not there", file=sys.stderr)
        return 1
    if sum(red_rows) / len(red_rows) >= sum(blue_rows) / len(blue_rows):
        print("red is not above blue", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
