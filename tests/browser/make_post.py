#!/usr/bin/env python3
"""make_post.py OUT.avi: an upright post, red above and blue below, on black,
36 frames of 320 x 240 through MJPEG. Its outline is the same in every frame,
so its hull is a round post; the browser checks look for its two colours."""

import subprocess
import sys

w, h = 320, 240
black = b"\0\0\0"
rows = []
for r in range(h):
    if 40 <= r < 200:
        colour = b"\xdc\x32\x28" if r < 120 else b"\x3c\x5a\xe6"
        rows.append(black * 120 + colour * 80 + black * 120)
    else:
        rows.append(black * w)
ffmpeg = subprocess.Popen(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                           "-s", "%dx%d" % (w, h), "-r", "25", "-i", "-", "-c:v", "mjpeg", "-q:v", "2",
                           sys.argv[1]], stdin=subprocess.PIPE)
ffmpeg.communicate(b"".join(rows) * 36)
sys.exit(ffmpeg.returncode)
