#!/usr/bin/env bash
# The turning preview in a real browser: headless Chromium plays the MP4 and
# the WebM in <video> and shows the GIF in <img>. The page reports each one's
# size once it has played past the first frames; the screenshot must show the
# scanned post, red above blue, in all three places side by side.
#   spin_in_browser.sh BUILD_DIR [SCREENSHOT.png]
# Exit 77 (skipped) without chromium, ffmpeg or python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${ORVALE_BINARY_DIR:?usage: spin_in_browser.sh BUILD_DIR [SCREENSHOT.png]}}
shot=${2:-}
scan=$build/src/tools/orvale-scan
for tool in chromium ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
[ -x "$scan" ] || { echo "no orvale-scan in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The red and blue post, through MJPEG.
python3 "$(dirname "$0")/make_post.py" "$work/post.avi"
for format in mp4 webm gif; do
    "$scan" "$work/post.avi" --resolution 96 --spin "$work/spin.$format" --quiet ||
        { echo "the scan with --spin spin.$format failed" >&2; exit 1; }
done

cat >"$work/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>waiting</title>
<style>
html, body { margin: 0; background: #fff; overflow: hidden; }
video, img { display: block; float: left; width: 320px; height: 240px; }
</style></head><body>
<video id="mp4" src="spin.mp4" muted autoplay loop playsinline></video>
<video id="webm" src="spin.webm" muted autoplay loop playsinline></video>
<img id="gif" src="spin.gif">
<script>
const seen = {};
const tell = () => { document.title = JSON.stringify(seen); };
for (const id of ["mp4", "webm"]) {
  const video = document.getElementById(id);
  video.addEventListener("error", () => { seen[id] = "error " + (video.error ? video.error.code : "?"); tell(); });
  // Stopped a little way into the turn: it has played.
  video.addEventListener("timeupdate", () => {
    if (seen[id] === undefined && video.currentTime > 0.4) {
      video.pause();
      seen[id] = {width: video.videoWidth, height: video.videoHeight, seconds: video.duration};
      tell();
    }
  });
}
const gif = document.getElementById("gif");
gif.addEventListener("load", () => { seen.gif = {width: gif.naturalWidth, height: gif.naturalHeight}; tell(); });
gif.addEventListener("error", () => { seen.gif = "error"; tell(); });
</script></body></html>
HTML
browse() {
    (cd "$work" && timeout 60 chromium --headless=new --no-sandbox --disable-gpu-sandbox --use-angle=swiftshader \
        --enable-unsafe-swiftshader --allow-file-access-from-files --hide-scrollbars \
        --autoplay-policy=no-user-gesture-required --window-size=960,240 --virtual-time-budget=8000 \
        "$@" "file://$work/index.html" 2>"$work/chromium.log") || true
}
title=$(browse --dump-dom | sed -n 's:.*<title>\(.*\)</title>.*:\1:p')
echo "the page saw: $title"
expected='{"width":320,"height":240,"seconds":3.2}'
for id in mp4 webm; do
    case $title in
    *"\"$id\":$expected"*) ;;
    *) echo "the $id preview did not play: $title $(tail -3 "$work/chromium.log")" >&2; exit 1 ;;
    esac
done
case $title in
*'"gif":{"width":320,"height":240}'*) ;;
*) echo "the gif preview did not show: $title" >&2; exit 1 ;;
esac
browse --screenshot="$work/shot.png" >/dev/null
[ -s "$work/shot.png" ] || { echo "chromium made no screenshot: $(tail -3 "$work/chromium.log")" >&2; exit 1; }
[ -z "$shot" ] || cp "$work/shot.png" "$shot"
python3 - "$here" "$work/shot.png" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from look_at_shot import read_png

width, height, rows = read_png(sys.argv[2])
failed = False
for place, name in enumerate(("mp4", "webm", "gif")):
    red, blue = [], []
    for y, row in enumerate(rows):
        for r, g, b in row[320 * place:320 * (place + 1)]:
            if r > 120 and r > 2 * g and r > 2 * b:
                red.append(y)
            elif b > 120 and b > 1.5 * r and b > 1.5 * g:
                blue.append(y)
    print("%s: red pixels %d, blue pixels %d" % (name, len(red), len(blue)))
    if len(red) < 2000 or len(blue) < 2000 or sum(red) / len(red) >= sum(blue) / len(blue):
        print("the %s preview does not show the post red above blue" % name, file=sys.stderr)
        failed = True
sys.exit(1 if failed else 0)
PY
