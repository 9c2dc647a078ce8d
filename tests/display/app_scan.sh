#!/usr/bin/env bash
# The whole job as a person does it, under a window manager: the program scans
# a generated turntable video (the title shows the frame count, then the
# percentage), shows the model, which equals orvale-scan's picture of the same
# video, turns it while Space or the left button is held, switches to
# wireframe and back with Down, fills the screen with Alt+Enter, and after the
# close prompt ends with no frame file left.
set -uo pipefail
. "$(dirname "$0")/lib/app_display.bash"
need_display xdotool xwininfo xprop import convert openbox python3 ffmpeg
setup_workdir
scanner=$build/src/tools/orvale-scan
[ -x "$scanner" ] || fail "no orvale-scan at $scanner"
same_picture() { python3 "$(dirname "$0")/same_picture.py" "$@"; }

python3 "$root/tools/make_video.py" "$work/clip.avi" --frames 36 --codec mjpeg >/dev/null 2>&1 ||
    fail "cannot make the sample video"
"$scanner" --method grid "$work/clip.avi" --quiet --snapshot "$work/flat.png" || fail "orvale-scan made no picture"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=("$!")
sleep 1

start_program clip.avi
wait_for_main_window

saw_count=no
saw_progress=no
for i in $(seq 1 300); do
    name=$(window_name "$window")
    [ "$name" = "分割数36" ] && saw_count=yes
    case "$name" in 処理中：*パーセント) saw_progress=yes ;; esac
    [ "$name" = "処理中：100パーセント" ] && break
    sleep 0.02
done
[ "$saw_count" = yes ] || fail "the title never showed the frame count"
[ "$saw_progress" = yes ] || fail "the title never showed the progress"
wait_for_name "$window" "処理中：100パーセント"
sleep 0.5

client_geometry "$window"
[ "$ww $wh" = "320 240" ] || fail "client area is ${ww} x ${wh}"
rest=$(shot app_scan_at_rest)
same_picture "$rest" "$wx" "$wy" "$work/flat.png" || fail "the model at rest is not orvale-scan's picture"

xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"

# Space turns the model while it is held; released, the model stays put.
xdotool keydown space
sleep 0.4
xdotool keyup space
sleep 0.2
turned=$(shot app_scan_turned)
same_picture "$turned" "$wx" "$wy" "$work/flat.png" >/dev/null && fail "Space did not turn the model"
sleep 0.3
still=$(shot app_scan_still)
cmp -s <(convert "$turned" -crop "320x240+$wx+$wy" rgb:-) <(convert "$still" -crop "320x240+$wx+$wy" rgb:-) ||
    fail "the model moved after Space was released"

# The left button rolls it in the plane of the screen.
xdotool mousemove $((wx + 160)) $((wy + 120)) mousedown 1
sleep 0.4
xdotool mouseup 1
sleep 0.2
rolled=$(shot app_scan_rolled)
cmp -s <(convert "$still" -crop "320x240+$wx+$wy" rgb:-) <(convert "$rolled" -crop "320x240+$wx+$wy" rgb:-) &&
    fail "the left button did not roll the model"

# Down: wireframe, white lines on black; Down again: shaded faces.
colours() { convert "$1" -crop "320x240+$wx+$wy" +repage -unique-colors -depth 8 txt:- | tail -n +2 | wc -l; }
# A loaded machine (a sanitizer build) may take a while to show the next
# pass: the picture is looked at until it changes, for a few seconds. The key
# is held across a pass, since a press and release that both land between
# two passes are never seen; holding it changes nothing further.
press_down() { xdotool keydown Down; sleep 0.3; xdotool keyup Down; }
press_down
for i in $(seq 1 30); do
    sleep 0.1
    wire=$(shot app_scan_wireframe)
    [ "$(colours "$wire")" = 2 ] && break
done
[ "$(colours "$wire")" = 2 ] || fail "wireframe shows $(colours "$wire") colours, not black and white"
press_down
for i in $(seq 1 30); do
    sleep 0.1
    flat=$(shot app_scan_flat_again)
    [ "$(colours "$flat")" -gt 2 ] && break
done
[ "$(colours "$flat")" -gt 2 ] || fail "Down did not switch back to shaded faces"

# Alt+Enter fills the screen: the display keeps its mode and the picture, each
# pixel a block of the largest whole size that fits, sits centred on black (x3
# at 32, 24 on a 1024 x 768 screen). Alt+Enter again puts the window back, its
# frame where it was, with the picture.
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p'; }
wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | sed -n 's/.*= *//p'; }
screen_size
client_geometry "$window"
placed="$wx $wy $ww $wh"
frame=$(frame_extents "$window")
[ -n "$frame" ] || fail "the window manager did not frame the window"
before=$(shot app_scan_before_full_screen)
convert "$before" -crop "320x240+$wx+$wy" +repage "$work/before.png"
k=$(( sw / 320 < sh / 240 ? sw / 320 : sh / 240 ))
px=$(( (sw - 320 * k) / 2 )); py=$(( (sh - 240 * k) / 2 ))
xdotool key --clearmodifiers alt+Return
for i in $(seq 1 30); do
    client_geometry "$window"
    [ "$wx $wy $ww $wh" = "0 0 $sw $sh" ] && break
    sleep 0.1
done
[ "$wx $wy $ww $wh" = "0 0 $sw $sh" ] || fail "full screen gave $wx,$wy ${ww} x ${wh} on ${sw} x ${sh}"
# The window manager's own full screen, so that it keeps out of the way.
case "$(wm_state "$window")" in
*_NET_WM_STATE_FULLSCREEN*) ;;
*) fail "the window manager does not hold the window full screen: '$(wm_state "$window")'" ;;
esac
# The window is repainted a moment after the window manager has sized it.
shown=no
for i in $(seq 1 20); do
    full=$(shot app_scan_full_screen)
    verdict=$(same_picture "$full" "$px" "$py" "$work/before.png" "$k") && { shown=yes; break; }
    sleep 0.1
done
[ "$shown" = yes ] || fail "full screen does not show the picture x$k at $px,$py: $verdict"
[ "$(region_max "$full" 0 0 "$sw" "$py")" = 0 ] &&
    [ "$(region_max "$full" 0 $((py + 240 * k)) "$sw" "$py")" = 0 ] &&
    [ "$(region_max "$full" 0 "$py" "$px" $((240 * k)))" = 0 ] &&
    [ "$(region_max "$full" $((px + 320 * k)) "$py" "$px" $((240 * k)))" = 0 ] ||
    fail "full screen is not black round the picture"
xdotool key --clearmodifiers alt+Return
for i in $(seq 1 30); do
    client_geometry "$window"
    [ "$wx $wy $ww $wh" = "$placed" ] && [ "$(frame_extents "$window")" = "$frame" ] && break
    sleep 0.1
done
[ "$wx $wy $ww $wh" = "$placed" ] || fail "back from full screen at $wx,$wy ${ww} x ${wh}, not $placed"
[ "$(frame_extents "$window")" = "$frame" ] || fail "back from full screen framed $(frame_extents "$window"), not $frame"
case "$(wm_state "$window")" in
*_NET_WM_STATE_FULLSCREEN* | *_NET_WM_STATE_ABOVE*) fail "back from full screen still '$(wm_state "$window")'" ;;
esac
shown=no
for i in $(seq 1 20); do
    back=$(shot app_scan_back_from_full_screen)
    verdict=$(same_picture "$back" "$wx" "$wy" "$work/before.png") && { shown=yes; break; }
    sleep 0.1
done
[ "$shown" = yes ] || fail "back from full screen the window does not show the picture: $verdict"
ls "$work"/*.tmp >/dev/null 2>&1 || fail "the frame files are gone while the model is shown"

# The close box asks; OK ends the program and takes the frame files along.
# The window manager may still be settling the frame after full screen, so
# the click is tried again until the prompt shows.
prompt=
for attempt in 1 2 3 4 5; do
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p')
    top=$(awk -F', *' '{print $3}' <<<"$extents")
    client_geometry "$window"
    if [ -n "$top" ] && [ "$top" -gt 0 ]; then
        xdotool mousemove $((wx + ww - 11)) $((wy - top / 2 - 1)) click 1
    fi
    for i in $(seq 1 20); do
        prompt=$(xwininfo -name Orvale 2>/dev/null | awk '/Window id:/{print $4}')
        [ -n "$prompt" ] && break 2
        sleep 0.1
    done
done
[ -n "$prompt" ] || fail "no prompt appeared"
shot app_scan_prompt >/dev/null
xdotool windowactivate --sync "$prompt" key Return
wait_for_exit "$program_pid" 50
[ "$exit_status" = 0 ] || fail "the program ended with $exit_status"
ls "$work"/*.tmp >/dev/null 2>&1 && fail "frame files were left behind"
echo "screenshots in $shots"
exit 0
