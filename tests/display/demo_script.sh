#!/usr/bin/env bash
# tools/demo.sh as a newcomer runs it, into a build folder of its own: it
# installs what building and running need and none of the test tools (fewer
# packages than the test command), builds the two programs alone; without a
# display it writes the mesh and a picture into BUILD_DIR/demo and says where
# they are; with one it opens the window program, which shows the model.
set -uo pipefail
. "$(dirname "$0")/lib/app_display.bash"
need_display xdotool xwininfo import convert python3 ffmpeg
setup_workdir
demo_build=$work/build
same_picture() { python3 "$(dirname "$0")/same_picture.py" "$@"; }

# A system where nothing is installed yet: the package tools only note what
# they are asked for (the real packages are there for the build).
fake=$work/fake-bin
mkdir -p "$fake"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
printf '#!/bin/sh\n[ "$1" = install ] && shift && printf "%%s\\n" "$@" | grep -v "^-" >>"%s"\nexit 0\n' \
    "$work/installed.txt" >"$fake/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$fake/sudo"
chmod +x "$fake"/*

run_demo() {
    env PATH="$fake:$PATH" BUILD_DIR="$demo_build" JOBS=4 bash "$root/tools/demo.sh" "$@"
}

# Without a display.
(unset DISPLAY WAYLAND_DISPLAY; run_demo) >"$work/demo.out" 2>"$work/demo.err" ||
    fail "the demo without a display ended with $?: $(tail -5 "$work/demo.err")"
for package in cmake libsdl2-dev libavcodec-dev ffmpeg python3; do
    grep -qx "$package" "$work/installed.txt" || fail "the demo did not install $package"
done
for package in libgtest-dev libbenchmark-dev xvfb openbox xdotool imagemagick clang; do
    grep -qx "$package" "$work/installed.txt" && fail "the demo installed $package, a test tool"
done
demo_count=$(sort -u "$work/installed.txt" | wc -l)
: >"$work/installed.txt"
env PATH="$fake:$PATH" bash "$root/tools/setup.sh" build test >/dev/null || fail "setup for the tests failed"
test_count=$(sort -u "$work/installed.txt" | wc -l)
[ "$demo_count" -lt "$test_count" ] || fail "the demo installs $demo_count packages, the tests $test_count"

[ -x "$demo_build/src/app/orvale" ] && [ -x "$demo_build/src/tools/orvale-scan" ] || fail "the programs were not built"
for built in tests/test_app bench/viewer_bench tests/support; do
    [ -e "$demo_build/$built" ] && fail "the demo built $built"
done
mesh=$demo_build/demo/sample.ply
picture=$demo_build/demo/sample.png
grep -qF "$mesh" "$work/demo.out" || fail "the demo did not say where the mesh is: $(cat "$work/demo.out")"
grep -qF "$picture" "$work/demo.out" || fail "the demo did not say where the picture is"
summary=$(python3 "$root/tests/tools/mesh_check.py" summary "$mesh") || fail "the mesh does not read"
grep -q "watertight=1" <<<"$summary" || fail "the demo's mesh is not closed: $summary"
[ "$(identify -format '%w %h' "$picture")" = "320 240" ] || fail "the picture is not 320 x 240"
# The object fills part of the picture, on black.
[ "$(convert "$picture" -format '%[fx:int(255*maxima)]' info:)" -gt 100 ] || fail "the picture is black"
[ "$(pixel "$picture" 0 0)" = "000000" ] || fail "the picture's corner is not the black background"
cp "$picture" "$shots/demo_no_display.png"

# With a display: the window program on the same video, showing the model
# as orvale-scan's grid method draws it.
"$demo_build/src/tools/orvale-scan" --method grid "$demo_build/sample.avi" --quiet --snapshot "$work/grid.png" ||
    fail "orvale-scan made no picture"
: >"$work/installed.txt"
run_demo >"$work/demo-window.out" 2>&1 &
demo_pid=$!
pids+=("$demo_pid")
program_pid=$demo_pid
for i in $(seq 1 600); do
    window=$(main_window)
    [ -n "$window" ] && break
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before it showed a window: $(tail -5 "$work/demo-window.out")"
    sleep 0.1
done
[ -n "$window" ] || fail "the demo showed no window"
wait_for_name "$window" "処理中：100パーセント" 600
sleep 0.5
client_geometry "$window"
rest=$(shot demo_window)
same_picture "$rest" "$wx" "$wy" "$work/grid.png" || fail "the demo's window does not show the model"
# The window program is the demo's, working in BUILD_DIR/demo; ended, it
# removes its frames.
viewer=$(xdotool getwindowpid "$window")
ancestor=$viewer
for i in 1 2 3; do
    ancestor=$(ps -o ppid= -p "$ancestor" | tr -d ' ')
    [ "$ancestor" = "$demo_pid" ] && break
done
[ "$ancestor" = "$demo_pid" ] || fail "the window is not the demo's program"
[ "$(readlink "/proc/$viewer/cwd")" = "$demo_build/demo" ] || fail "the window program works elsewhere"
kill "$viewer"
wait_for_exit "$demo_pid" 100
leftover=$(cd "$demo_build/demo" && ls ./*.tmp 2>/dev/null)
[ -z "$leftover" ] || fail "the window program left $leftover"
grep -q "No display here" "$work/demo-window.out" && fail "with a display the demo also scanned without one"
echo "ok"
