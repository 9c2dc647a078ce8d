#!/usr/bin/env bash
# Cross-builds the Windows programs and tests (32- and 64-bit, MinGW-w64) and
# runs the tests under Wine, in a Wine prefix of their own inside the build
# folder. Usage: test-windows.sh [i686|x86_64 ...] (default: both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(i686 x86_64)

# The cross compilers, Wine and the tools of the end-to-end runs; a Linux
# build gives the reference pictures.
"$root/tools/setup.sh" build windows

top=${BUILD_DIR:-$root/build-windows}
mkdir -p "$top"
export WINEPREFIX="$top/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;msrle32=d"
export HOME="$top/home" XDG_CACHE_HOME="$top/cache" TMPDIR="$top/tmp"
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$TMPDIR"

# One X server and one wineserver for the whole run.
if [ -z "${DISPLAY:-}" ]; then
  screen=87
  while [ -e "/tmp/.X$screen-lock" ] || [ -e "/tmp/.X11-unix/X$screen" ]; do screen=$((screen + 1)); done
  Xvfb ":$screen" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
  export DISPLAY=":$screen"
  sleep 1
else
  trap 'wineserver -k 2>/dev/null || true' EXIT
fi
wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
# Japanese text in dialogs: the system's font links name a face that Wine does
# not have; a free Japanese Gothic stands in for it.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /t REG_SZ /d IPAGothic /f >/dev/null 2>&1 || true
wineserver -p 600 || true

# Sample videos for the tests of the system's video device, made here because
# the Windows build has no ffmpeg: each NAME.avi with NAME.bgr, its decoding.
samples="$top/samples"
mkdir -p "$samples"
for codec in cinepak msvideo1; do
  if [ ! -s "$samples/$codec.bgr" ]; then
    python3 "$root/tools/make_video.py" "$samples/$codec.avi" --codec "$codec" --frames 12
    ffmpeg -nostdin -v error -y -i "$samples/$codec.avi" -f rawvideo -pix_fmt bgr24 "$samples/$codec.bgr"
  fi
done
ORVALE_SAMPLE_VIDEOS=$(winepath -w "$samples")
export ORVALE_SAMPLE_VIDEOS

# The Linux build's picture of the model is the end-to-end run's reference:
# orvale-scan from an existing Linux build, or one built here.
linux=${ORVALE_LINUX_BUILD:-$root/build}
if [ ! -x "$linux/src/tools/orvale-scan" ]; then
  linux="$top/linux"
  echo "== Linux orvale-scan for the reference picture"
  cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF >/dev/null
  cmake --build "$linux" --target orvale-scan -j"$(nproc)" >/dev/null
fi

for arch in "${arches[@]}"; do
  build="$top/$arch"
  echo "== Windows $arch"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)"
  (cd "$build" && ctest --output-on-failure -j4 --timeout 300)
  echo "== orvale.exe ($arch) end to end"
  "$root/tests/windows/orvale_under_wine.sh" "$build" "$linux"
  echo "== orvale-scan.exe ($arch) against the Linux build"
  "$root/tests/windows/scan_tool_wine.sh" "$build" "$linux"
done
