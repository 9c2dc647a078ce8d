#!/usr/bin/env bash
# Sets up what building and running need on a fresh Debian machine, builds
# the two programs, makes a sample turntable video and scans it in the window
# program. Needs a display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" build run
"$root/tools/build.sh" -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF
build=${BUILD_DIR:-$root/build}
video="$build/sample.avi"
[ -f "$video" ] || python3 "$root/tools/make_video.py" "$video" --frames 72 --codec cinepak --object vase
# The window program keeps its frame files in the current directory.
mkdir -p "$build/demo"
cd "$build/demo"
exec "$build/src/app/orvale" "$video"
