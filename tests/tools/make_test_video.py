#!/usr/bin/env python3
"""Videos for orvale-scan's tests, encoded losslessly with the ffmpeg tool.

    make_test_video.py OUT.avi [--frames N] [--size WxH] [--box X0,Y0,X1,Y1]
    make_test_video.py OUT.avi --audio-only

Every frame is the same: black with a white box covering columns X0..X1-1 and
rows Y0..Y1-1. On a turntable a still picture is a solid of revolution: a box
centred on the axis column scans as a cylinder standing on the axis.
"""

import argparse
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--frames", type=int, default=24)
    parser.add_argument("--size", default="320x240")
    parser.add_argument("--box", default="120,30,200,100")
    parser.add_argument("--audio-only", action="store_true")
    args = parser.parse_args()

    quiet = ["ffmpeg", "-loglevel", "error", "-nostdin", "-y"]
    if args.audio_only:
        command = quiet + ["-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "pcm_s16le", args.out]
        return subprocess.run(command).returncode

    width, height = (int(v) for v in args.size.split("x"))
    x0, y0, x1, y1 = (int(v) for v in args.box.split(","))
    row = bytearray(width * 3)
    lit = bytearray(width * 3)
    for x in range(max(x0, 0), min(x1, width)):
        lit[3 * x:3 * x + 3] = b"\xff\xff\xff"
    frame = b"".join(bytes(lit) if y0 <= y < y1 else bytes(row) for y in range(height))
    command = quiet + ["-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "%dx%d" % (width, height), "-r", "15",
                       "-i", "-", "-c:v", "ffv1", "-pix_fmt", "bgr0", args.out]
    process = subprocess.Popen(command, stdin=subprocess.PIPE)
    try:
        for _ in range(args.frames):
            process.stdin.write(frame)
        process.stdin.close()
    except BrokenPipeError:
        pass
    return process.wait()


if __name__ == "__main__":
    sys.exit(main())
