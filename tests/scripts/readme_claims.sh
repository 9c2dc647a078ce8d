#!/usr/bin/env bash
# What the README tells a newcomer about the meshes and the viewer, checked on
# a post with two knobs a quarter turn apart (tools/make_video.py --object
# knobs: the high knob at the right and the low one facing the camera in
# frame 0, turning clockwise seen from above):
# - the grid method takes that turn and lays the object out turned half a
#   turn; its units are the frame's pixels;
# - the hull method wants --direction cw for it (its default, counter-
#   clockwise, gives the mirror image), in pixels, as the object stands in
#   frame 0;
# - the viewer shows the grid model upside down at rest, and upright after a
#   roll of half a turn.
set -uo pipefail
root=${ORVALE_SOURCE_DIR:?}
build=${ORVALE_BINARY_DIR:?}
scan=$build/src/tools/orvale-scan
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orvale-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "no work folder"

python3 "$root/tools/make_video.py" knobs.avi --frames 48 --object knobs --codec mjpeg >/dev/null 2>&1 ||
    fail "cannot make the video"
"$scan" knobs.avi -q --ascii -o ccw.ply || fail "hull scan failed"
"$scan" knobs.avi -q --ascii --direction cw -o cw.ply || fail "hull scan (cw) failed"
"$scan" --method grid knobs.avi -q --ascii -o grid.ply || fail "grid scan failed"
"$scan" --method grid knobs.avi -q --snapshot rest.png || fail "grid snapshot failed"
"$scan" --method grid knobs.avi -q --snapshot rolled.png --roll 3.14159265 || fail "rolled snapshot failed"

python3 - <<'PY' || fail "the meshes or pictures are not as the README says"
import struct, sys, zlib

def vertices(path):
    lines = open(path).read().split("\n")
    count = int(next(l for l in lines if l.startswith("element vertex")).split()[2])
    start = lines.index("end_header") + 1
    return [tuple(map(float, l.split()[:3])) for l in lines[start:start + count]]

def knobs(points):
    """Where the high and the low knob reach out furthest (x, z), from the
    top and the bottom third of the mesh."""
    low = min(p[1] for p in points)
    high = max(p[1] for p in points)
    third = (high - low) / 3
    def furthest(band):
        p = max(band, key=lambda q: q[0] ** 2 + q[2] ** 2)
        return p[0], p[2]
    return (furthest([p for p in points if p[1] > high - third]),
            furthest([p for p in points if p[1] < low + third]))

# Furthest reach of a knob: 60 + 12 pixels from the axis.
reach = 72
bad = []
def near(got, want, tolerance, what):
    if abs(got[0] - want[0]) > tolerance or abs(got[1] - want[1]) > tolerance:
        bad.append("%s at x %.1f z %.1f, not near %s" % (what, got[0], got[1], want))

top, bottom = knobs(vertices("cw.ply"))
near(top, (reach, 0), 3, "hull --direction cw: the high knob")
near(bottom, (0, reach), 3, "hull --direction cw: the low knob")
top, bottom = knobs(vertices("ccw.ply"))
near(top, (reach, 0), 3, "hull default: the high knob")
near(bottom, (0, -reach), 3, "hull default (the mirror): the low knob")
# The grid's cells are 10 pixels: a knob's end lies within a cell.
top, bottom = knobs(vertices("grid.ply"))
near(top, (-reach, 0), 10, "grid: the high knob")
near(bottom, (0, -reach), 10, "grid: the low knob")

def picture(path):
    data = open(path, "rb").read()
    pos, chunks = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", data[pos + 8:pos + 18])
            assert depth == 8 and colour == 2, "not 8-bit RGB"
        if kind == b"IDAT":
            chunks += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(chunks)
    stride = 3 * width
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, rows

def widest_row(path):
    """The row where the model is widest: the one through the side knob."""
    width, rows = picture(path)
    def span(row):
        lit = [x for x in range(width) if any(row[3 * x:3 * x + 3])]
        return lit[-1] - lit[0] if lit else 0
    return max(range(len(rows)), key=lambda y: span(rows[y]))

# The side knob is the high one: at rest the picture shows it low, upside
# down; rolled half a turn, high.
rest, rolled = widest_row("rest.png"), widest_row("rolled.png")
if not rest > 120:
    bad.append("at rest the side knob is drawn at row %d, not in the lower half" % rest)
if not rolled < 120:
    bad.append("rolled half a turn the side knob is drawn at row %d, not in the upper half" % rolled)

for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
echo "ok"
