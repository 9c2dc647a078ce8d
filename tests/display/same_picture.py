#!/usr/bin/env python3
"""same_picture.py SCREENSHOT X Y PICTURE [SCALE]: exit 0 when the region of
the screenshot at X, Y shows the 320 x 240 PICTURE, each of its pixels a
SCALE x SCALE block (1 when not given), with every 5-bit channel equal (each
8-bit channel shifted right by 3); else print how many screen pixels differ
and exit 1. Both files are read through ImageMagick's convert as raw RGB."""

import subprocess
import sys

# Each 8-bit channel to its 5-bit value.
FIVE_BITS = bytes(v >> 3 for v in range(256))


def rgb(path, crop=None):
    args = ["convert", path]
    if crop:
        args += ["-crop", crop, "+repage"]
    args += ["-depth", "8", "rgb:-"]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def scaled(picture, k):
    """The picture with each pixel repeated into a k x k block."""
    if k == 1:
        return picture
    rows = []
    for y in range(240):
        row = b"".join(picture[3 * (y * 320 + x):3 * (y * 320 + x) + 3] * k for x in range(320))
        rows.append(row * k)
    return b"".join(rows)


def main():
    shot, x, y, picture = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    k = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    b = rgb(picture)
    if len(b) != 320 * 240 * 3:
        print("the picture is not 320 x 240 (%d bytes)" % len(b))
        return 1
    a = rgb(shot, "%dx%d+%d+%d" % (320 * k, 240 * k, x, y))
    if len(a) != 320 * 240 * 3 * k * k:
        print("the region is cut off by the screen's edge (%d bytes)" % len(a))
        return 1
    lit = sum(1 for i in range(0, len(b), 3) if b[i] or b[i + 1] or b[i + 2])
    b = scaled(b, k)
    a5, b5 = a.translate(FIVE_BITS), b.translate(FIVE_BITS)
    if a5 != b5:
        differing = sum(1 for i in range(0, len(a5), 3) if a5[i:i + 3] != b5[i:i + 3])
        print("%d of %d pixels differ" % (differing, len(a5) // 3))
        return 1
    if lit < 100:
        print("the picture is nearly empty (%d lit pixels)" % lit)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
