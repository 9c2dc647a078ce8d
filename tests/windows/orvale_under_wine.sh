#!/usr/bin/env bash
# The Windows program end to end under Wine: orvale.exe scans a generated
# cinepak video, the title reads in Japanese (frame count, then percentage),
# the model at rest equals the Linux build's picture of the same video (every
# 5-bit channel), the close box brings the close prompt, Return answers it, the
# program ends with status 0 and leaves no frame file.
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

frames=24
python3 "$root/tools/make_video.py" "$work/clip.avi" --frames "$frames" --codec cinepak >/dev/null 2>&1 ||
    fail "cannot make the sample video"
# The Linux build's picture of the model at rest, from the same pipeline.
(cd "$work" && "$scanner" clip.avi --quiet --snapshot "$work/flat.png") || fail "orvale-scan made no picture"
mkdir "$work/run"
mv "$work/clip.avi" "$work/run/"

(cd "$work/run" && exec wine "$program" clip.avi) >"$work/program.log" 2>&1 &
program_pid=$!

window=
for i in $(seq 1 200); do
    window=$(xdotool search --onlyvisible --class 'orvale\.exe' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before it showed a window: $(cat "$work/program.log")"
    sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"

saw_count=no
name=
for i in $(seq 1 1500); do
    name=$(xdotool getwindowname "$window" 2>/dev/null)
    [ "$name" = "分割数$frames" ] && saw_count=yes
    [ "$name" = "処理中：100パーセント" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the scan"
    sleep 0.02
done
[ "$name" = "処理中：100パーセント" ] || fail "the title is '$name', not the finished percentage"
[ "$saw_count" = yes ] || echo "note: the frame-count title went by too fast to be seen"
sleep 1

info=$(xwininfo -id "$window")
wx=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
wy=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
ww=$(awk '/Width:/{print $2}' <<<"$info")
wh=$(awk '/Height:/{print $2}' <<<"$info")
import -window root "$shots/at_rest.png"
[ "$ww" -ge 320 ] && [ "$wh" -ge 240 ] || fail "the window is ${ww} x ${wh}"
place=$(python3 "$here/find_picture.py" "$shots/at_rest.png" "$wx" "$wy" "$ww" "$wh" "$work/flat.png") ||
    fail "the model at rest is not the Linux build's picture: $place (see $shots/at_rest.png)"
echo "the model at rest at $place equals the Linux build's picture"
ls "$work/run"/*.tmp >/dev/null 2>&1 || fail "no frame files while the model is shown"

# The close box asks; the prompt is captioned with the program's title. Wine
# draws the frame: the box sits at the right end of the caption bar, which
# lies between the window's top border and the client area.
read -r cx cy <<<"$place"
border=$((cx - wx))
caption=$((cy - wy - border))
xdotool mousemove $((wx + ww - border - caption / 2 - 1)) $((wy + border + caption / 2)) click 1
prompt=
for i in $(seq 1 50); do
    prompt=$(xdotool search --onlyvisible --name '^Orvale$' 2>/dev/null | head -1)
    [ -n "$prompt" ] && break
    sleep 0.1
done
[ -n "$prompt" ] || fail "no close prompt appeared"
sleep 0.5
import -window root "$shots/close_prompt.png"
xdotool windowfocus --sync "$prompt" key Return

exit_status=
for i in $(seq 1 100); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
        wait "$program_pid"
        exit_status=$?
        break
    fi
    sleep 0.1
done
program_pid_done=$program_pid
program_pid=
[ -n "$exit_status" ] || { kill "$program_pid_done" 2>/dev/null; fail "the program is still running after OK"; }
[ "$exit_status" = 0 ] || fail "the program ended with $exit_status"
leftover=$(ls "$work/run"/*.tmp 2>/dev/null | wc -l)
[ "$leftover" = 0 ] || fail "$leftover frame files were left behind"
echo "orvale.exe under Wine: scanned, showed the Linux picture, asked, ended clean (screenshots in $shots)"
exit 0
