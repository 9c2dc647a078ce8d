#!/usr/bin/env bash
# The window program's shell as a person first meets it, on a bare X server:
# started without a video it idles in its black 320 x 240 window titled with
# the progress, fills the screen on Alt+Enter and comes back, refuses a second
# copy, and ends cleanly when told to.
set -uo pipefail
. "$(dirname "$0")/lib/app_display.bash"
need_display xdotool xwininfo import convert
setup_workdir

start_program
wait_for_main_window
wait_for_name "$window" "処理中：0パーセント"

client_geometry "$window"
screen_size
[ "$ww" = 320 ] && [ "$wh" = 240 ] || fail "client area is ${ww} x ${wh}"
# Centred: the client sits in the middle, give or take the frame.
dx=$(( (wx + 160) - sw / 2 )); dy=$(( (wy + 120) - sh / 2 ))
[ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 32 ] || fail "not centred: client at $wx,$wy on ${sw} x ${sh}"
placed="$wx $wy $ww $wh"
sleep 0.3
s=$(shot app_window_started)
[ "$(region_max "$s" "$wx" "$wy" 320 240)" = 0 ] || fail "the window is not black"

# Alt+Enter: the whole screen, then back where it was.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+Return
for i in $(seq 1 30); do
    client_geometry "$window"
    [ "$wx $wy $ww $wh" = "0 0 $sw $sh" ] && break
    sleep 0.1
done
[ "$wx $wy $ww $wh" = "0 0 $sw $sh" ] || fail "full screen gave $wx,$wy ${ww} x ${wh}"
sleep 0.3
s=$(shot app_window_full_screen)
[ "$(region_max "$s" 0 0 "$sw" "$sh")" = 0 ] || fail "full screen is not black from edge to edge"

xdotool key --clearmodifiers alt+Return
for i in $(seq 1 30); do
    client_geometry "$window"
    [ "$wx $wy $ww $wh" = "$placed" ] && break
    sleep 0.1
done
[ "$wx $wy $ww $wh" = "$placed" ] || fail "back from full screen at $wx,$wy ${ww} x ${wh}, not $placed"
sleep 0.3
s=$(shot app_window_restored)
[ "$(region_max "$s" "$wx" "$wy" 320 240)" = 0 ] || fail "the restored window is not black"
[ "$(window_name "$window")" = "処理中：0パーセント" ] || fail "title lost after full screen"

# A second copy ends at once and shows nothing.
(cd "$work" && exec "$program") >"$work/second.log" 2>&1 &
second=$!
pids+=("$second")
wait_for_exit "$second" 50
[ "$exit_status" = 0 ] || fail "the second copy ended with $exit_status"
[ "$(xdotool search --class '^orvale$' | wc -l)" = 1 ] || fail "a second window appeared"
kill -0 "$program_pid" 2>/dev/null || fail "the first copy ended"

# Told to end, it ends with status 0 and leaves no frame files.
kill -TERM "$program_pid"
wait_for_exit "$program_pid" 50
[ "$exit_status" = 0 ] || fail "the program ended with $exit_status"
ls "$work"/*.tmp >/dev/null 2>&1 && fail "frame files were left behind"
echo "screenshots in $shots"
exit 0
