#!/usr/bin/env bash
# A scanned .glb in a real browser: headless Chromium shows it through
# three.js's GLTFLoader (from the npm registry), and the screenshot must show
# the object's two colours where they belong, red above blue.
#   gltf_in_browser.sh BUILD_DIR [SCREENSHOT.png]
# Exit 77 (skipped) without chromium, node and npm, or when three.js cannot be
# had. THREE_DIR may name a folder that already holds node_modules/three.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${ORVALE_BINARY_DIR:?usage: gltf_in_browser.sh BUILD_DIR [SCREENSHOT.png]}}
shot=${2:-}
scan=$build/src/tools/orvale-scan
for tool in chromium node npm ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
[ -x "$scan" ] || { echo "no orvale-scan in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

three=${THREE_DIR:-$build/browser-three}
if [ ! -f "$three/node_modules/three/examples/jsm/loaders/GLTFLoader.js" ]; then
    mkdir -p "$three"
    npm install --prefix "$three" --no-audit --no-fund three@0.160.0 >"$work/npm.log" 2>&1 ||
        { echo "skipped: three.js could not be installed: $(tail -1 "$work/npm.log")"; exit 77; }
fi

# The red and blue post (its hull a round post), through MJPEG.
python3 "$(dirname "$0")/make_post.py" "$work/post.avi"
if ! "$scan" "$work/post.avi" --resolution 96 --height 80 -o "$work/post.glb" --quiet 2>"$work/scan.log"; then
    grep -q "without tinygltf" "$work/scan.log" && { echo "skipped: $(cat "$work/scan.log")"; exit 77; }
    echo "the scan failed: $(cat "$work/scan.log")" >&2
    exit 1
fi

ln -s "$three/node_modules" "$work/node_modules"
cat >"$work/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>loading</title>
<style>html, body { margin: 0; background: #fff; overflow: hidden; }</style>
<script type="importmap">
{ "imports": { "three": "./node_modules/three/build/three.module.js",
               "three/addons/": "./node_modules/three/examples/jsm/" } }
</script></head>
<body><script type="module">
import * as THREE from "three";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setSize(480, 360);
document.body.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0xffffff);
scene.add(new THREE.HemisphereLight(0xffffff, 0x888888, 2.5));
const camera = new THREE.PerspectiveCamera(35, 480 / 360, 0.001, 10);
new GLTFLoader().load("post.glb", (gltf) => {
  scene.add(gltf.scene);
  const box = new THREE.Box3().setFromObject(gltf.scene);
  const centre = box.getCenter(new THREE.Vector3()), size = box.getSize(new THREE.Vector3());
  camera.position.set(centre.x, centre.y + size.y * 0.2, centre.z + size.y * 2.2);
  camera.lookAt(centre);
  renderer.render(scene, camera);
  document.title = "shown " + size.y.toFixed(4);
}, undefined, (e) => { document.title = "failed " + e; });
</script></body></html>
HTML
(cd "$work" && timeout 60 chromium --headless=new --no-sandbox --disable-gpu-sandbox --use-angle=swiftshader \
    --enable-unsafe-swiftshader --allow-file-access-from-files --hide-scrollbars --window-size=480,360 \
    --virtual-time-budget=10000 --screenshot="$work/shot.png" "file://$work/index.html" >"$work/chromium.log" 2>&1) || true
[ -s "$work/shot.png" ] || { echo "chromium made no screenshot: $(tail -3 "$work/chromium.log")" >&2; exit 1; }
[ -z "$shot" ] || cp "$work/shot.png" "$shot"
python3 "$here/look_at_shot.py" "$work/shot.png"
