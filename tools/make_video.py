#!/usr/bin/env python3
"""Renders a sample turntable video: a bright box off the axis on black, turning
once about the vertical axis through column 160 of a 320 x 240 picture, and
encodes it with the ffmpeg command-line tool.

    make_video.py OUT.avi [--frames N] [--codec NAME]

Codecs: cinepak, msvideo1, mjpeg, raw (BGR, bottom-up rows), mpeg4 (with
B-frames), h264 (with B-frames).
"""

import argparse
import math
import subprocess
import sys

WIDTH = 320
HEIGHT = 240
AXIS = 160

# Encoder arguments for each codec; every one goes into an AVI file.
CODECS = {
    "cinepak": ["-c:v", "cinepak", "-pix_fmt", "rgb24"],
    "msvideo1": ["-c:v", "msvideo1", "-pix_fmt", "rgb555le"],
    "mjpeg": ["-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "3"],
    # Rows stored from the bottom, as raw AVI bitmaps classically are: the
    # muxer writes a positive height but leaves the flipping to us.
    "raw": ["-vf", "vflip", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-flipped_raw_rgb", "1"],
    "mpeg4": ["-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-bf", "2", "-g", "12", "-q:v", "4"],
    "h264": ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "15",
             "-preset", "medium", "-crf", "20", "-x264-params", "log-level=error"],
}


def render(index, count):
    """One frame as bgr24 bytes, rows from the top."""
    angle = 2.0 * math.pi * index / count
    # Footprint of the box in the turntable plane: a 40 x 24 rectangle whose
    # centre sits 45 units right of the axis.
    corners = [(45 + dx, dz) for dx in (-20, 20) for dz in (-12, 12)]
    xs = [x * math.cos(angle) - z * math.sin(angle) for x, z in corners]
    left = AXIS + int(math.floor(min(xs)))
    right = AXIS + int(math.ceil(max(xs)))
    # A brightness that changes with the angle, so the frames differ in more
    # than the outline, and a lighter band on the top face.
    level = 170 + int(60 * (0.5 + 0.5 * math.cos(angle)))
    black = bytes(3 * WIDTH)
    rows = []
    for y in range(HEIGHT):
        if 50 <= y < 190:
            shade = level if y >= 60 else min(255, level + 25)
            width = right - left
            pixel = bytes((shade, shade, min(255, shade + 10)))
            row = bytes(3 * left) + pixel * width + bytes(3 * (WIDTH - right))
            rows.append(row)
        else:
            rows.append(black)
    return b"".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--frames", type=int, default=36)
    parser.add_argument("--codec", default="mjpeg", choices=sorted(CODECS))
    parser.add_argument("--rate", type=int, default=15)
    parser.add_argument("--ffmpeg", default="ffmpeg")
    args = parser.parse_args()
    if args.frames < 1:
        parser.error("--frames must be at least 1")

    command = [args.ffmpeg, "-hide_banner", "-loglevel", "error", "-y",
               "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-r", str(args.rate), "-i", "-", "-an"]
    command += CODECS[args.codec]
    command += ["-f", "avi", args.output]
    encoder = subprocess.Popen(command, stdin=subprocess.PIPE)
    try:
        for i in range(args.frames):
            encoder.stdin.write(render(i, args.frames))
        encoder.stdin.close()
    except BrokenPipeError:
        pass
    return 0 if encoder.wait() == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
