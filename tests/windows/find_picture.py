#!/usr/bin/env python3
"""find_picture.py SCREENSHOT X Y WIDTH HEIGHT PICTURE: looks inside the
rectangle of the screenshot for a place that shows the 320 x 240 PICTURE with
every 5-bit channel equal (each 8-bit channel shifted right by 3). Wine draws
the window's frame itself, so the client area lies somewhere inside the
window's rectangle. Prints the place as X Y and exits 0, or says how close the
best place came and exits 1. Files are read through ImageMagick's convert."""

import subprocess
import sys

PW, PH = 320, 240
FIVE_BITS = bytes(v >> 3 for v in range(256))


def rgb(path, crop=None):
    args = ["convert", path]
    if crop:
        args += ["-crop", crop, "+repage"]
    args += ["-depth", "8", "rgb:-"]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def main():
    shot, x, y, w, h, picture = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    region = rgb(shot, "%dx%d+%d+%d" % (w, h, x, y)).translate(FIVE_BITS)
    wanted = rgb(picture).translate(FIVE_BITS)
    if len(wanted) != PW * PH * 3 or len(region) != w * h * 3:
        print("sizes differ: %d and %d bytes" % (len(wanted), len(region)))
        return 1
    if sum(1 for i in range(0, len(wanted), 3) if wanted[i] or wanted[i + 1] or wanted[i + 2]) < 100:
        print("the picture is nearly empty")
        return 1
    rows = [wanted[r * PW * 3:(r + 1) * PW * 3] for r in range(PH)]
    best = (PH + 1, 0, 0)
    for dy in range(h - PH + 1):
        for dx in range(w - PW + 1):
            differing = 0
            for r in range(PH):
                start = ((dy + r) * w + dx) * 3
                if region[start:start + PW * 3] != rows[r]:
                    differing += 1
                    if differing >= best[0]:
                        break
            if differing == 0:
                print(x + dx, y + dy)
                return 0
            best = min(best, (differing, dx, dy))
    print("best place %+d,%+d still differs in %d of %d rows" % (best[1], best[2], best[0], PH))
    return 1


if __name__ == "__main__":
    sys.exit(main())
