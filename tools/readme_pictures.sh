#!/usr/bin/env bash
# Makes the README's pictures: the sample vase scanned by orvale-scan and drawn
# as the window program draws it (the display tests check that the two agree),
# and a painted post turning in orvale-scan's preview.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tools/make_video.py" "$work/vase.avi" --frames 72 --codec mjpeg --object vase
ffmpeg -loglevel error -y -i "$work/vase.avi" -vf "select=eq(n\,9)" -frames:v 1 "$root/docs/sample-frame.png"
scan="$build/src/tools/orvale-scan"
"$scan" --method grid "$work/vase.avi" --quiet --snapshot "$root/docs/model-flat.png" --turn 0.6 --roll 0.15
"$scan" --method grid "$work/vase.avi" --quiet --snapshot "$root/docs/model-wireframe.png" --turn 0.6 --roll 0.15 --mode wireframe
# The hull method on the same video (it turns clockwise), upright, and a
# coarse hull in wireframe so that its triangles can be seen.
"$scan" "$work/vase.avi" --direction cw --quiet --snapshot "$root/docs/hull-flat.png" --turn 0.6
"$scan" "$work/vase.avi" --direction cw --quiet --snapshot "$root/docs/hull-wireframe.png" --turn 0.6 \
  --resolution 48 --mode wireframe
# The turning preview, in colour: the knobs' post painted.
python3 "$root/tools/make_video.py" "$work/painted.avi" --frames 72 --codec mjpeg --object painted
"$scan" "$work/painted.avi" --direction cw --quiet --spin "$root/docs/hull-spin.gif"
