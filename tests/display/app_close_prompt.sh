#!/usr/bin/env bash
# Closing the window program as a person does, under a window manager: the
# close box brings the question in Japanese; Cancel keeps the program running,
# OK ends it.
set -uo pipefail
. "$(dirname "$0")/lib/app_display.bash"
need_display xdotool xwininfo xprop import convert openbox
setup_workdir

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
pids+=("$wm")
sleep 1
kill -0 "$wm" 2>/dev/null || { echo "openbox cannot run here (another window manager?): skipped"; exit 77; }
command -v xsetroot >/dev/null && xsetroot -solid '#406080'

# Without a video the scan fails at once and the black window idles.
start_program
wait_for_main_window
wait_for_name "$window" "処理中：0パーセント"

# Openbox's own theme puts the close box at the right end of the title bar.
close_box() {
    local extents top
    for i in $(seq 1 30); do
        extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p')
        [ -n "$extents" ] && break
        sleep 0.1
    done
    [ -n "$extents" ] || fail "the window manager did not frame the window"
    top=$(awk -F', *' '{print $3}' <<<"$extents")
    client_geometry "$window"
    xdotool mousemove $((wx + ww - 11)) $((wy - top / 2 - 1)) click 1
}

prompt_window() {
    xwininfo -name Orvale 2>/dev/null | awk '/Window id:/{print $4}'
}

wait_for_prompt() {
    for i in $(seq 1 50); do
        prompt=$(prompt_window)
        [ -n "$prompt" ] && return 0
        sleep 0.1
    done
    fail "no prompt appeared"
}

close_box
wait_for_prompt
sleep 0.5
echo "prompt: $(shot app_close_prompt)"
# The question sits above the buttons; it must have text drawn in it.
client_geometry "$prompt"
s=$shots/app_close_prompt.png
text_pixels=$(convert "$s" -crop "${ww}x$((wh / 2))+${wx}+${wy}" +repage -threshold 60% -format '%[fx:int(mean*w*h)]' info:)
[ "$text_pixels" -gt 200 ] || fail "the prompt shows no text"

# Cancel: the program goes on.
xdotool windowactivate --sync "$prompt" key Escape
for i in $(seq 1 30); do
    [ -z "$(prompt_window)" ] && break
    sleep 0.1
done
[ -z "$(prompt_window)" ] || fail "the prompt stayed after Cancel"
sleep 1.5
kill -0 "$program_pid" 2>/dev/null || fail "Cancel ended the program"
[ "$(window_name "$window")" = "処理中：0パーセント" ] || fail "the title changed after Cancel"
echo "after Cancel: $(shot app_close_cancelled)"

# OK: the program ends with status 0.
close_box
wait_for_prompt
xdotool windowactivate --sync "$prompt" key Return
wait_for_exit "$program_pid" 50
[ "$exit_status" = 0 ] || fail "the program ended with $exit_status"
exit 0
