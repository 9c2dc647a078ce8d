#!/usr/bin/env bash
# Sets up what building and running need on a fresh Debian machine (not the
# test tools), builds the two programs alone and makes a sample turntable
# video. With a display it scans the video in the window program; without one
# orvale-scan writes the mesh and a picture of it into BUILD_DIR/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" build run
# The tests and benchmarks off (a test build of the same folder turns them
# back on).
"$root/tools/build.sh" -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF
build=${BUILD_DIR:-$root/build}
video="$build/sample.avi"
[ -f "$video" ] || python3 "$root/tools/make_video.py" "$video" --frames 72 --codec cinepak --object vase
demo="$build/demo"
mkdir -p "$demo"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The window program keeps its frame files in the current directory.
  status=0
  (cd "$demo" && exec "$build/src/app/orvale" "$video") || status=$?
  # 1: no window could open (it said why); the files below instead.
  [ "$status" -eq 1 ] || exit "$status"
fi

# The sample turns clockwise seen from above.
"$build/src/tools/orvale-scan" "$video" --direction cw --quiet -o "$demo/sample.ply" --snapshot "$demo/sample.png"
cat <<TEXT
No display here, so orvale-scan scanned $video without a window:
  $demo/sample.ply   the mesh: open it in a mesh viewer (MeshLab, Blender, ...)
  $demo/sample.png   the model as the window would draw it: open it in any picture viewer
Run ./tools/demo.sh where there is a display to turn the model in the window.
TEXT
