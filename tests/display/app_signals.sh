#!/usr/bin/env bash
# The window program and the signals that end a process: each one (a second
# one close behind included) ends the run as a confirmed close does, during
# the capture, the viewer or a message box, with no frame file left and the
# user's own files as they were; SIGPIPE ends nothing. A box's process dies
# with the program and never keeps the next copy from starting, and of two
# copies started together exactly one runs.
set -uo pipefail
. "$(dirname "$0")/lib/app_display.bash"
need_display xdotool xwininfo xprop python3 ffmpeg openbox
setup_workdir

python3 "$root/tools/make_video.py" "$work/long.avi" --frames 1500 --codec mjpeg >/dev/null 2>&1 ||
    fail "cannot make the sample video"

frame_files() { find "$work" -maxdepth 1 -name '*.tmp' | wc -l; }

# wait_for_frames N: at least N frame files in the working folder.
wait_for_frames() {
    local i
    for i in $(seq 1 500); do
        [ "$(frame_files)" -ge "$1" ] && return 0
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended before $1 frames were captured"
        sleep 0.01
    done
    fail "only $(frame_files) frames were captured"
}

# A process that is gone or a zombie nobody reaps.
ended() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null)
    [ -z "$state" ] || [ "${state:0:1}" = Z ]
}

# SDL's box: a window named after the program, without the program's class.
box_window() {
    xwininfo -root -tree 2>/dev/null | awk '/"Orvale": \(\)/{print $1}' | head -1
}

wait_for_box() {
    local i
    for i in $(seq 1 400); do
        box=$(box_window)
        [ -n "$box" ] && return 0
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its box showed"
        sleep 0.05
    done
    fail "no box appeared"
}

# A copy that starts afterwards is not kept from running.
expect_next_copy_runs() {
    start_program
    wait_for_main_window
    kill -TERM "$program_pid"
    wait_for_exit "$program_pid" 50
    [ "$exit_status" = 0 ] || fail "the next copy ended with $exit_status"
}

# During the capture (a second signal 0 to 50 ms behind the first, while the
# frames are being removed) and in the viewer.
while read -r signal frames second; do
    start_program long.avi
    wait_for_main_window
    if [ "$frames" = viewer ]; then
        wait_for_name "$window" "処理中：100パーセント" 300
        [ "$(frame_files)" -gt 0 ] || fail "no frame files while the model is shown"
    else
        wait_for_frames "$frames"
    fi
    kill -s "$signal" "$program_pid"
    if [ "$second" != - ]; then
        sleep "$second"
        kill -s "$signal" "$program_pid" 2>/dev/null
    fi
    wait_for_exit "$program_pid" 100
    [ "$exit_status" = 0 ] || fail "SIG$signal after $frames frames (again after ${second}s): status $exit_status"
    [ "$(frame_files)" = 0 ] ||
        fail "SIG$signal after $frames frames (again after ${second}s) left $(frame_files) frame files"
done <<'EOF'
INT 1 -
INT 50 0
INT 300 0.001
INT 300 0.005
INT 600 0.02
INT 600 0.05
TERM 300 0
HUP 300 -
HUP 300 0.001
QUIT 300 0.01
USR1 300 -
USR2 300 0
ALRM 300 -
HUP viewer 0
EOF

echo "signals during the capture and the viewer: done"

# SIGPIPE ends nothing.
start_program
wait_for_main_window
kill -s PIPE "$program_pid"
sleep 0.5
kill -0 "$program_pid" 2>/dev/null || fail "SIGPIPE ended the program"
kill -TERM "$program_pid"
wait_for_exit "$program_pid" 50
[ "$exit_status" = 0 ] || fail "the program ended with $exit_status after SIGPIPE"

echo "SIGPIPE: done"

# An error box up (a frame file of the user's in the way): a signal closes it
# and ends the program; the user's file stays as it was.
printf 'mine' >"$work/0000.tmp"
for signal in TERM INT; do
    start_program long.avi
    wait_for_box
    helpers=$(pgrep -P "$program_pid" | tr '\n' ' ')
    kill -s "$signal" "$program_pid"
    wait_for_exit "$program_pid" 50
    [ "$exit_status" = 0 ] || fail "SIG$signal with the box up: status $exit_status"
    for helper in $helpers; do
        ended "$helper" || fail "the box's process $helper outlived the program"
    done
    [ -z "$(box_window)" ] || fail "the box stayed after SIG$signal"
    [ "$(cat "$work/0000.tmp")" = mine ] || fail "the user's 0000.tmp was changed"
    [ "$(frame_files)" = 1 ] || fail "frame files were left behind"
done

echo "signals with an error box up: done"

# Killed outright with the box up: the box goes with the program and holds
# nothing that keeps the next copy from running.
start_program long.avi
wait_for_box
helpers=$(pgrep -P "$program_pid" | tr '\n' ' ')
[ -n "$helpers" ] || fail "no process shows the box"
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null
for i in $(seq 1 50); do
    alive=no
    for helper in $helpers; do
        ended "$helper" || alive=yes
    done
    [ "$alive" = no ] && [ -z "$(box_window)" ] && break
    sleep 0.1
done
[ "$alive" = no ] || fail "the box's process outlived a killed program"
[ -z "$(box_window)" ] || fail "the box stayed after the program was killed"
[ "$(cat "$work/0000.tmp")" = mine ] || fail "the user's 0000.tmp was changed"
rm -f "$work/0000.tmp"
expect_next_copy_runs

echo "killed with a box up: done"

# The close prompt up during the capture: a signal closes it and the run ends
# as OK would have ended it, frames removed.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
pids+=("$wm")
sleep 1
kill -0 "$wm" 2>/dev/null || fail "openbox cannot run here"
for signal in TERM HUP; do
    start_program long.avi
    wait_for_main_window
    wait_for_frames 100
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1
    wait_for_box
    kill -s "$signal" "$program_pid"
    kill -s "$signal" "$program_pid"
    wait_for_exit "$program_pid" 50
    [ "$exit_status" = 0 ] || fail "SIG$signal with the close prompt up: status $exit_status"
    [ -z "$(box_window)" ] || fail "the close prompt stayed after SIG$signal"
    [ "$(frame_files)" = 0 ] || fail "SIG$signal with the close prompt up left $(frame_files) frame files"
done
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null

echo "signals with the close prompt up: done"

# Two copies started together: exactly one runs, the other ends at once.
for round in 1 2 3 4 5; do
    (cd "$work" && exec "$program") >"$work/first.log" 2>&1 &
    first=$!
    (cd "$work" && exec "$program") >"$work/second.log" 2>&1 &
    second=$!
    pids+=("$first" "$second")
    sleep 1.5
    running=0
    for pid in "$first" "$second"; do
        kill -0 "$pid" 2>/dev/null && running=$((running + 1))
    done
    windows=$(xdotool search --class '^orvale$' 2>/dev/null | wc -l)
    kill -TERM "$first" "$second" 2>/dev/null
    wait "$first" "$second" 2>/dev/null
    [ "$running" = 1 ] || fail "round $round: $running copies ran"
    [ "$windows" = 1 ] || fail "round $round: $windows windows"
done
exit 0
