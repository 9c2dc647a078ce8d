#!/usr/bin/env bash
# The window layer on a real X server: the client area is 320 x 240, the
# Japanese title reads correctly, a 16-bit 5-5-5 picture reaches the screen
# unchanged (each 8-bit channel >> 3 is the 5-bit value), full screen scales it
# by a whole factor centred on black and comes back, real clicks and keys
# arrive as the Windows messages, and an OK/Cancel box answers Return with OK
# and Escape with Cancel while the window's timer keeps ticking under it.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: skipped"
    exit 77
fi
for tool in xdotool xprop xwininfo import convert python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

binary=${ORVALE_BINARY_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/build}
demo=$binary/tests/display/layer_demo
shots=$binary/tests/display/shots
mkdir -p "$shots"
work=$(mktemp -d)
pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -f "$work/err" ] && sed 's/^/demo: /' "$work/err"
    exit 1
}

mkfifo "$work/in"
# Under the sanitizers, the graphics drivers keep allocations until exit that
# are none of ours (the unit tests check our own leaks).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$demo" "$work/picture.raw" <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"

# Waits until the demo has answered with LINE for the COUNT-th time.
wait_for() {
    local line=$1 count=${2:-1}
    for _ in $(seq 1 200); do
        if [ "$(grep -cx "$line" "$work/out" || true)" -ge "$count" ]; then return 0; fi
        kill -0 "$pid" 2>/dev/null || fail "the demo ended before \"$line\""
        sleep 0.05
    done
    fail "no \"$line\" from the demo"
}

# The id of the first top-level window whose name starts as given (xdotool
# cannot read the name of SDL's box, which is typed UTF-8).
find_window() {
    local id
    for _ in $(seq 1 200); do
        id=$(xwininfo -root -tree | grep -F -- "$1" | awk '{print $1}' | head -1)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.05
    done
}

# Waits for the demo's key and mouse lines and compares them, in order, with
# the expected ones (given one per argument) after the first SKIP such lines.
expect_input() {
    local skip=$1
    shift
    local want
    want=$(printf '%s\n' "$@")
    for _ in $(seq 1 200); do
        local got
        got=$(grep -E '^(key|mouse) ' "$work/out" | tail -n +"$((skip + 1))" || true)
        if [ "$(printf '%s\n' "$got" | grep -c .)" -ge "$#" ]; then
            [ "$got" = "$want" ] || fail "input messages differ: got
$got
wanted
$want"
            return 0
        fi
        sleep 0.05
    done
    fail "too few input messages: $(grep -E '^(key|mouse) ' "$work/out" | tr '\n' ';')"
}

geometry() {  # prints "x y width height" of a window
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                             /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# Compares the screen with the picture: window client at X Y, scaled by K
# (the rest of the screen black when K > 1).
check_screen() {
    local name=$1 x=$2 y=$3 k=$4
    import -window root "$shots/$name.png"
    convert "$shots/$name.png" -depth 8 "rgb:$work/screen.rgb"
    local size
    size=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
    python3 - "$work/picture.raw" "$work/screen.rgb" $size "$x" "$y" "$k" <<'PY' || fail "$name: the screen does not show the picture"
import sys
picture = open(sys.argv[1], "rb").read()
screen = open(sys.argv[2], "rb").read()
sw, sh, x0, y0, k = (int(v) for v in sys.argv[3:8])
bad = 0
for y in range(240 * k):
    for x in range(320 * k):
        p = picture[2 * ((y // k) * 320 + x // k)] | picture[2 * ((y // k) * 320 + x // k) + 1] << 8
        want = ((p >> 10) & 31, (p >> 5) & 31, p & 31)
        o = 3 * ((y0 + y) * sw + x0 + x)
        got = tuple(c >> 3 for c in screen[o:o + 3])
        if got != want:
            bad += 1
            if bad <= 5:
                print("pixel", x, y, "want", want, "got", got)
if k > 1:
    # Outside the scaled picture the screen is black.
    for (x, y) in [(0, 0), (sw - 1, sh - 1), (x0 - 1, y0), (x0 + 320 * k, y0 + 240 * k - 1), (x0, y0 - 1)]:
        if 0 <= x < sw and 0 <= y < sh and screen[3 * (y * sw + x):3 * (y * sw + x) + 3] != b"\0\0\0":
            bad += 1
            print("not black at", x, y)
print(bad, "pixels differ")
sys.exit(1 if bad else 0)
PY
}

wait_for shown
window=$(xdotool search --sync --name '^Orvale ' | head -1)
[ -n "$window" ] || fail "no window"

# The title, as the window manager reads it (UTF-8 "Orvale" and katakana "test").
title=$(xdotool getwindowname "$window")
[ "$title" = "Orvale テスト" ] || fail "title reads \"$title\""
xprop -id "$window" _NET_WM_NAME | grep -q '"Orvale テスト"' || fail "_NET_WM_NAME is wrong"

read -r wx wy ww wh < <(geometry "$window")
[ "$ww" = 320 ] && [ "$wh" = 240 ] || fail "client area is ${ww}x${wh}"
check_screen windowed "$wx" "$wy" 1

# Real input through the X server: a click at client (10, 20), then Enter and
# Alt+Enter: message, wParam and the packed lParam (repeat count, scan code,
# Alt context, previous state, transition).
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 10 20 click 1 key Return keydown Alt_L keydown Return keyup Return keyup Alt_L
expect_input 0 "mouse 0201 1 0014000a" "mouse 0202 0 0014000a" \
    "key 0100 d 001c0001" "key 0101 d c01c0001" \
    "key 0104 12 20380001" "key 0104 d 201c0001" "key 0105 d e01c0001" "key 0101 12 c0380001"

echo fullscreen >&3
wait_for fullscreen
read -r sw sh < <(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
k=$(( sw / 320 < sh / 240 ? sw / 320 : sh / 240 ))
ox=$(( (sw - 320 * k) / 2 ))
oy=$(( (sh - 240 * k) / 2 ))
check_screen fullscreen "$ox" "$oy" "$k"
# A click on the scaled picture lands on the client pixel under it.
xdotool mousemove $(( ox + 10 * k + k - 1 )) $(( oy + 20 * k )) click 1
expect_input 8 "mouse 0201 1 0014000a" "mouse 0202 0 0014000a"

echo restore >&3
wait_for restored
read -r rx ry rw rh < <(geometry "$window")
[ "$rw $rh $rx $ry" = "320 240 $wx $wy" ] || fail "restored to ${rw}x${rh} at $rx,$ry"
check_screen restored "$rx" "$ry" 1

# OK/Cancel box: Return answers OK (1), Escape Cancel (2).
answer=1
for key in Return Escape; do
    echo box >&3
    box=$(find_window '"LayerDemo ')
    [ -n "$box" ] || fail "no message box"
    if [ "$key" = Return ]; then
        import -window root "$shots/box.png"
        # The window lives on under the box: its timer keeps changing the title.
        first=$(xdotool getwindowname "$window")
        for _ in $(seq 1 40); do
            sleep 0.05
            [ "$(xdotool getwindowname "$window")" != "$first" ] && break
        done
        later=$(xdotool getwindowname "$window")
        [ "$later" != "$first" ] || fail "no timer ticks while the box is up (title \"$first\")"
        [[ "$later" =~ ^"Orvale テスト "[0-9]+$ ]] || fail "title under the box reads \"$later\""
    fi
    xdotool windowfocus --sync "$box" key "$key"
    wait_for "box $answer"
    answer=2
done

echo quit >&3
exec 3>&-
wait "$pid" || fail "the demo ended with status $?"
pid=
echo "window layer on $DISPLAY: all checks passed"
