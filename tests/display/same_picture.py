#!/usr/bin/env python3
"""same_picture.py SCREENSHOT X Y PICTURE: exit 0 when the 320 x 240 region of
the screenshot at X, Y shows PICTURE with every 5-bit channel equal (each 8-bit
channel shifted right by 3), else print how many pixels differ and exit 1.
Both files are read through ImageMagick's convert as raw RGB."""

import subprocess
import sys


def rgb(path, crop=None):
    args = ["convert", path]
    if crop:
        args += ["-crop", crop, "+repage"]
    args += ["-depth", "8", "rgb:-"]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def main():
    shot, x, y, picture = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    a = rgb(shot, "320x240+%d+%d" % (x, y))
    b = rgb(picture)
    if len(a) != 320 * 240 * 3 or len(b) != 320 * 240 * 3:
        print("sizes differ: %d and %d bytes" % (len(a), len(b)))
        return 1
    differing = sum(1 for i in range(0, len(a), 3)
                    if any((a[i + k] >> 3) != (b[i + k] >> 3) for k in range(3)))
    lit = sum(1 for i in range(0, len(b), 3) if b[i] or b[i + 1] or b[i + 2])
    if differing:
        print("%d of 76800 pixels differ" % differing)
        return 1
    if lit < 100:
        print("the picture is nearly empty (%d lit pixels)" % lit)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
