#!/usr/bin/env bash
# A video plays in a real window and the end-of-playback notice arrives; a
# screenshot taken while it plays must show the bright object on black.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY" >&2
    exit 77
fi
build=${ORVALE_BINARY_DIR:?}
program=$build/tests/test_video
[ -x "$program" ] || { echo "test_video not built" >&2; exit 77; }
command -v import >/dev/null || { echo "imagemagick missing" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
marker=$work/playing
shot=${ORVALE_SCREENSHOT:-$work/shot.png}

ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_VIDEODRIVER=x11 ORVALE_ON_SCREEN=$marker "$program" --gtest_filter='OnScreen.*' --gtest_also_run_disabled_tests >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
    [ -e "$marker" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if [ -e "$marker" ]; then
    sleep 1
    import -window root "$shot"
fi
status=0
wait "$pid" || status=$?
cat "$work/log"
[ "$status" -eq 0 ] || exit "$status"
grep -q '\[  PASSED  \] 1 test' "$work/log" || { echo "the playback test did not run" >&2; exit 1; }
[ -e "$marker" ] || { echo "playback never started" >&2; exit 1; }

# The window sits at 100,100 on the screen: inside it some bright pixels, and
# black around the object.
bright=$(convert "$shot" -crop 320x240+100+100 +repage -colorspace Gray -threshold 60% -format '%[fx:mean]' info:)
dark=$(convert "$shot" -crop 320x240+100+100 +repage -colorspace Gray -negate -threshold 90% -format '%[fx:mean]' info:)
echo "bright share $bright, dark share $dark"
awk -v b="$bright" -v d="$dark" 'BEGIN { exit !(b > 0.03 && b < 0.5 && d > 0.4) }' || {
    echo "the screenshot does not show the video" >&2
    exit 1
}
