#!/usr/bin/env python3
"""Renders a sample turntable video: a bright box off the axis on black, turning
once about the vertical axis through column 160 of a 320 x 240 picture, and
encodes it with the ffmpeg command-line tool.

    make_video.py OUT.avi [--frames N] [--codec NAME] [--object box|vase|knobs|painted]

Every object turns clockwise seen from above: its right side comes towards
the camera. "knobs" is a post with two knobs a quarter turn apart, one high
(at the right in frame 0) and one low (facing the camera in frame 0), so
that the object differs from its mirror image; "painted" is the same in
colour.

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


def catmull_rom(points, t):
    """The smooth curve through (t, value) points, at t."""
    for k in range(len(points) - 1):
        if points[k][0] <= t <= points[k + 1][0]:
            break
    p0 = points[max(k - 1, 0)][1]
    p1 = points[k][1]
    p2 = points[k + 1][1]
    p3 = points[min(k + 2, len(points) - 1)][1]
    u = (t - points[k][0]) / (points[k + 1][0] - points[k][0])
    return 0.5 * ((2 * p1) + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * u * u * u)


# A vase standing on the turntable: its radius from the lip (0) to the foot
# (1), in pixels, and a knob on one side that turns with it.
VASE_TOP, VASE_BOTTOM = 40, 200
VASE_PROFILE = [(0.0, 38), (0.12, 27), (0.5, 62), (0.82, 56), (1.0, 36)]
KNOB_DISTANCE, KNOB_RADIUS, KNOB_ROWS = 72, 10, (90, 130)


def render_vase(index, count):
    """One frame of the vase as bgr24 bytes, rows from the top."""
    angle = 2.0 * math.pi * index / count
    knob_x = KNOB_DISTANCE * math.cos(angle)
    knob_near = math.sin(angle) >= 0.0
    rows = []
    for y in range(HEIGHT):
        row = bytearray(3 * WIDTH)
        if VASE_TOP <= y < VASE_BOTTOM:
            radius = catmull_rom(VASE_PROFILE, (y - VASE_TOP) / (VASE_BOTTOM - VASE_TOP))
            for x in range(WIDTH):
                offset = x - AXIS + 0.5
                shade = 0
                if abs(offset) < radius:
                    # A round body lit from the front and a little from the left.
                    nx = offset / radius
                    nz = math.sqrt(max(0.0, 1.0 - nx * nx))
                    shade = int(70 + 150 * max(0.0, 0.9 * nz - 0.3 * nx))
                if KNOB_ROWS[0] <= y < KNOB_ROWS[1] and abs(offset - knob_x) < KNOB_RADIUS:
                    if knob_near or abs(offset) >= radius:
                        shade = 235
                if shade:
                    row[3 * x:3 * x + 3] = bytes((shade, min(255, shade + 12), min(255, shade + 25)))
        rows.append(bytes(row))
    return b"".join(rows)


# The post's radius and rows; each knob's angle from the right in frame 0,
# its rows, and its centre's distance from the axis and its radius.
POST_RADIUS, POST_ROWS = 25, (40, 200)
KNOBS = [(0.0, (60, 100)), (math.pi / 2, (140, 180))]
KNOB_REACH, KNOB_SIZE = 60, 12


def render_knobs(index, count, painted=False):
    """One frame of the post with two knobs as bgr24 bytes, rows from the top:
    grey and white, or painted (an orange post, its high knob red, its low
    knob blue)."""
    angle = 2.0 * math.pi * index / count
    post = bytes((40, 140, 230) if painted else (128, 128, 128))
    knob_colours = [bytes((50, 40, 220)), bytes((230, 110, 40))] if painted else [bytes((224, 224, 224))] * 2
    rows = []
    for y in range(HEIGHT):
        row = bytearray(3 * WIDTH)
        if POST_ROWS[0] <= y < POST_ROWS[1]:
            row[3 * (AXIS - POST_RADIUS):3 * (AXIS + POST_RADIUS)] = post * (2 * POST_RADIUS)
        for (start, (top, bottom)), knob in zip(KNOBS, knob_colours):
            if top <= y < bottom:
                # x right, z towards the camera: the right side comes nearer.
                x = KNOB_REACH * math.cos(angle + start)
                near = math.sin(angle + start) >= 0.0
                left, right = int(round(AXIS + x - KNOB_SIZE)), int(round(AXIS + x + KNOB_SIZE))
                for column in range(left, right):
                    if near or abs(column - AXIS + 0.5) >= POST_RADIUS:
                        row[3 * column:3 * column + 3] = knob
        rows.append(bytes(row))
    return b"".join(rows)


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
    parser.add_argument("--object", default="box", choices=("box", "vase", "knobs", "painted"))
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
            draw = {"vase": render_vase, "knobs": render_knobs,
                    "painted": lambda i, n: render_knobs(i, n, painted=True)}.get(args.object, render)
            encoder.stdin.write(draw(i, args.frames))
        encoder.stdin.close()
    except BrokenPipeError:
        pass
    return 0 if encoder.wait() == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
