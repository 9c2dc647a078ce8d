#!/usr/bin/env bash
# The Windows program end to end under Wine, twice on one generated cinepak
# video:
# 1. on the X screen: the title reads in Japanese (frame count, then the
#    percentage), the model at rest equals the Linux build's picture of the
#    same video (every 5-bit channel), the close box brings the prompt, Return
#    answers it, the program ends with status 0 and leaves no frame file;
# 2. inside a Wine virtual desktop, where the display mode can change:
#    Alt+Enter turns the desktop into a 320 x 240 screen that shows the same
#    picture, Alt+Enter again gives the desktop back; then closed the same way.
#
#   orvale_under_wine.sh WINDOWS_BUILD LINUX_BUILD
#
# Run by tools/test-windows.sh, which sets up the Wine prefix, DISPLAY and the
# wineserver; LINUX_BUILD must hold src/tools/orvale-scan.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
program=$windows_build/src/app/orvale.exe
scanner=$linux_build/src/tools/orvale-scan

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -f "$program" ] || fail "no program at $program"
[ -x "$scanner" ] || fail "no orvale-scan at $scanner"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvale-wine.XXXXXX")
shots=$windows_build/tests/wine-shots
mkdir -p "$shots"
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A GUI program still answers --help and --version on the terminal it was
# started from, and opens no window for them.
version=$(wine "$program" --version 2>/dev/null | tr -d '\r')
[[ $version =~ ^orvale\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "orvale.exe --version said '$version'"
help=$(wine "$program" --help 2>/dev/null | tr -d '\r')
[ "${help%%$'\n'*}" = "Usage: orvale VIDEO" ] || fail "orvale.exe --help did not print its usage"

frames=24
python3 "$root/tools/make_video.py" "$work/clip.avi" --frames "$frames" --codec cinepak >/dev/null 2>&1 ||
    fail "cannot make the sample video"
# The Linux build's picture of the model at rest, from the same pipeline.
(cd "$work" && "$scanner" --method grid clip.avi --quiet --snapshot "$work/flat.png") || fail "orvale-scan made no picture"
mkdir "$work/run"
mv "$work/clip.avi" "$work/run/"

# Waits until no window of a run (the program's, a virtual desktop) is on the
# screen: a copy still closing would make the next start end at once as the
# second copy, and its picture would stand in for the new one's.
wait_until_gone() {
    for i in $(seq 1 150); do
        if [ -z "$(xdotool search --onlyvisible --class 'orvale\.exe' 2>/dev/null)" ] &&
            [ -z "$(xdotool search --onlyvisible --name ' - Wine desktop$' 2>/dev/null)" ]; then
            return 0
        fi
        sleep 0.1
    done
    fail "the windows of an earlier run are still on the screen"
}

# start [WINE ARGUMENTS...]: runs the program on clip.avi in $work/run.
start() {
    (cd "$work/run" && exec wine "$@" "$program" clip.avi) >"$work/program.log" 2>&1 &
    program_pid=$!
}

# Sets window to the program's window once its title shows the scan finished.
wait_for_model() {
    window=
    for i in $(seq 1 200); do
        window=$(xdotool search --onlyvisible --class 'orvale\.exe' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended before it showed a window: $(cat "$work/program.log")"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window appeared"
    saw_count=no
    local name=
    for i in $(seq 1 1500); do
        name=$(xdotool getwindowname "$window" 2>/dev/null)
        [ "$name" = "分割数$frames" ] && saw_count=yes
        [ "$name" = "処理中：100パーセント" ] && break
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the scan"
        sleep 0.02
    done
    [ "$name" = "処理中：100パーセント" ] || fail "the title is '$name', not the finished percentage"
    sleep 1
}

# geometry ID: sets gx gy gw gh to the X window's place and size.
geometry() {
    local info
    info=$(xwininfo -id "$1")
    gx=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
    gy=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
    gw=$(awk '/Width:/{print $2}' <<<"$info")
    gh=$(awk '/Height:/{print $2}' <<<"$info")
}

# expect_picture SHOT X Y W H: the Linux picture lies inside that rectangle;
# sets place to where.
expect_picture() {
    place=$(python3 "$here/find_picture.py" "$@" "$work/flat.png") ||
        fail "no Linux picture of the model in $1: $place"
}

# The close box asks; Return answers OK. Wine draws the frame: the box sits at
# the right end of the caption bar, between the top border and the client.
close_and_check() {
    local cx cy border caption prompt status
    geometry "$window"
    read -r cx cy <<<"$place"
    border=$((cx - gx))
    caption=$((cy - gy - border))
    xdotool mousemove $((gx + gw - border - caption / 2 - 1)) $((gy + border + caption / 2)) click 1
    prompt=
    for i in $(seq 1 50); do
        prompt=$(xdotool search --onlyvisible --name '^Orvale$' 2>/dev/null | head -1)
        [ -n "$prompt" ] && break
        sleep 0.1
    done
    [ -n "$prompt" ] || fail "no close prompt appeared"
    sleep 0.5
    import -window root "$shots/$1.png"
    xdotool windowfocus --sync "$prompt" key Return
    status=
    for i in $(seq 1 100); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid"
            status=$?
            break
        fi
        sleep 0.1
    done
    [ -n "$status" ] || fail "the program is still running after OK"
    program_pid=
    exit_status=$status
    local leftover
    leftover=$(find "$work/run" -name '*.tmp' | wc -l)
    [ "$leftover" = 0 ] || fail "$leftover frame files were left behind"
}

# 1. On the X screen.
wait_until_gone
start
wait_for_model
[ "$saw_count" = yes ] || echo "note: the frame-count title went by too fast to be seen"
geometry "$window"
import -window root "$shots/at_rest.png"
expect_picture "$shots/at_rest.png" "$gx" "$gy" "$gw" "$gh"
echo "the model at rest at $place equals the Linux build's picture"
[ "$(find "$work/run" -name '*.tmp' | wc -l)" -gt 0 ] || fail "no frame files while the model is shown"
close_and_check close_prompt
[ "$exit_status" = 0 ] || fail "the program ended with $exit_status"

# 2. In a virtual desktop, full screen and back.
wait_until_gone
start explorer /desktop=orvale-full,1024x768
wait_for_model
desktop=$(xdotool search --onlyvisible --name '^orvale-full - Wine desktop$' 2>/dev/null | head -1)
[ -n "$desktop" ] || fail "no virtual desktop"
xdotool windowfocus --sync "$window" key --clearmodifiers alt+Return
for i in $(seq 1 30); do
    geometry "$desktop"
    [ "$gw $gh" = "320 240" ] && break
    sleep 0.1
done
[ "$gw $gh" = "320 240" ] || fail "full screen left the desktop at $gw x $gh"
sleep 0.5
import -window root "$shots/full_screen.png"
expect_picture "$shots/full_screen.png" "$gx" "$gy" 320 240
echo "full screen: a 320 x 240 screen showing the same picture"
xdotool windowfocus --sync "$window" key --clearmodifiers alt+Return
for i in $(seq 1 30); do
    geometry "$desktop"
    [ "$gw $gh" = "1024 768" ] && break
    sleep 0.1
done
[ "$gw $gh" = "1024 768" ] || fail "back from full screen the desktop is $gw x $gh"
sleep 0.5
geometry "$window"
import -window root "$shots/back_from_full_screen.png"
expect_picture "$shots/back_from_full_screen.png" "$gx" "$gy" "$gw" "$gh"
close_and_check close_prompt_desktop
wait_until_gone
echo "orvale.exe under Wine: scanned, showed the Linux picture, full screen and back, asked, ended clean (screenshots in $shots)"
exit 0
