#!/usr/bin/env python3
"""Damages a copy of a video the ways files get damaged, for tests.

    damage_video.py IN OUT noise FIRST LAST   AVI: the pictures of frames FIRST
                                              to LAST (0-based) become noise
    damage_video.py IN OUT tail FRACTION      the file from FRACTION of its
                                              length on becomes noise
    damage_video.py IN OUT cut FRACTION       the file ends at FRACTION of its
                                              length
    damage_video.py IN OUT index              AVI: every index entry after the
                                              first points at the file's start

The noise is the same on every run.
"""

import random
import struct
import sys


def noise(count, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(count))


def chunks(data, start, end):
    """(id, offset of the payload, size) of the RIFF chunks in data[start:end]."""
    at = start
    while at + 8 <= end:
        ident = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        yield ident, at + 8, size
        if ident in (b"RIFF", b"LIST"):
            at += 12  # descend: the list's type follows its size
        else:
            at += 8 + size + (size & 1)


def video_chunks(data):
    """The payloads of the video frames in the movi list, in order."""
    found = []
    for ident, offset, size in chunks(data, 0, len(data)):
        if ident[2:] in (b"dc", b"db") and ident[:2].isdigit():
            found.append((offset, size))
    return found


def main():
    source, target, how = sys.argv[1], sys.argv[2], sys.argv[3]
    data = bytearray(open(source, "rb").read())
    if how == "noise":
        first, last = int(sys.argv[4]), int(sys.argv[5])
        for k, (offset, size) in enumerate(video_chunks(data)):
            if first <= k <= last:
                data[offset:offset + size] = noise(size, k)
    elif how == "tail":
        at = int(len(data) * float(sys.argv[4]))
        data[at:] = noise(len(data) - at, 1)
    elif how == "cut":
        del data[int(len(data) * float(sys.argv[4])):]
    elif how == "index":
        for ident, offset, size in chunks(data, 0, len(data)):
            if ident == b"idx1":
                for entry in range(offset + 16, offset + size, 16):
                    struct.pack_into("<II", data, entry + 8, 4, 0)
    else:
        sys.exit("damage_video.py: unknown damage " + how)
    open(target, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
