#!/usr/bin/env bash
# What the window program says on the terminal: its help and version when
# asked for alone, one line and status 1 without a display (no window left
# running, no frame file made), and one line when a copy already runs.
set -uo pipefail
. "$(dirname "$0")/lib/app_display.bash"
need_display xdotool python3 ffmpeg
setup_workdir

python3 "$root/tools/make_video.py" "$work/clip.avi" --frames 12 --codec mjpeg >/dev/null 2>&1 ||
    fail "cannot make the sample video"

# Help and version: standard output, status 0, no window.
"$program" --help >"$work/help.txt" 2>"$work/help.err" || fail "--help ended with $?"
head -1 "$work/help.txt" | grep -qx "Usage: orvale VIDEO" || fail "--help: $(head -1 "$work/help.txt")"
grep -q -- "--version" "$work/help.txt" || fail "--help does not name --version"
[ ! -s "$work/help.err" ] || fail "--help wrote to standard error: $(cat "$work/help.err")"
version=$("$program" --version) || fail "--version ended with $?"
[[ $version =~ ^orvale\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version said '$version'"

# No display, with and without a runtime folder: one line, status 1, at once.
for runtime in "$XDG_RUNTIME_DIR" ""; do
    (
        cd "$work" || exit 99
        unset DISPLAY WAYLAND_DISPLAY
        if [ -n "$runtime" ]; then export XDG_RUNTIME_DIR=$runtime; else unset XDG_RUNTIME_DIR; fi
        exec timeout 20 "$program" clip.avi
    ) >"$work/nodisplay.out" 2>"$work/nodisplay.err"
    status=$?
    [ "$status" -eq 1 ] || fail "without a display the status was $status (runtime '$runtime')"
    [ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] || fail "without a display it said: $(cat "$work/nodisplay.err")"
    grep -q "^orvale: .*no display" "$work/nodisplay.err" || fail "without a display: $(cat "$work/nodisplay.err")"
    [ ! -s "$work/nodisplay.out" ] || fail "without a display it wrote to standard output"
    leftover=$(cd "$work" && ls *.tmp 2>/dev/null)
    [ -z "$leftover" ] || fail "without a display it left $leftover"
done

# A second start while the first shows its window: one line, at once. A last
# argument --help after a video is a video's name, so that start is a second
# copy too; --help alone still answers.
start_program clip.avi
wait_for_main_window
for args in "clip.avi" "clip.avi --help"; do
    # shellcheck disable=SC2086
    (cd "$work" && exec timeout 20 "$program" $args) >"$work/second.out" 2>"$work/second.err"
    status=$?
    [ "$status" -eq 0 ] || fail "a second start ($args) ended with $status"
    [ "$(cat "$work/second.err")" = "orvale: Orvale is already running" ] ||
        fail "a second start ($args) said: $(cat "$work/second.err")"
done
"$program" --help | head -1 | grep -qx "Usage: orvale VIDEO" || fail "--help beside a running copy"
kill -0 "$program_pid" 2>/dev/null || fail "the first copy ended"
echo "ok"
