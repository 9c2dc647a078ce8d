#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz, then runs each one for a bounded
# time (FUZZ_SECONDS, default 60). Any finding (crash, sanitizer report, leak,
# timeout) fails the script; the input that found it is left in build-fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

# clang and its libFuzzer come with the test packages.
"$root/tools/setup.sh" build test

# Everything linked into the targets is instrumented for coverage; only the
# targets themselves link libFuzzer's main.
cmake -S "$root" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVALE_FUZZ=ON -DORVALE_SANITIZE=ON -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null

targets=$(find "$root/fuzz" -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
if [ -z "$targets" ]; then
  echo "fuzz.sh: no fuzz targets in $root/fuzz" >&2
  exit 1
fi
# shellcheck disable=SC2086
if ! cmake --build "$build" --target $targets -j"$(nproc)"; then
  echo "fuzz.sh: building the fuzz targets failed (is fuzz/ added to the top-level CMakeLists.txt?)" >&2
  exit 1
fi

# Seeds: one small well-formed input per target, written here so that no
# binary file lives in the repository.
seeds=$build/fuzz-seeds
rm -rf "$seeds"
mkdir -p "$seeds/decode_fuzz" "$seeds/qvr_load_fuzz" "$seeds/frame_source_fuzz"
# packed length 4 (+8), room 64, then 0x01 0x41 0xEE 0xF2
printf '\x0c\x00\x40\x00\x01\x41\xee\xf2' >"$seeds/decode_fuzz/self-copy"
# a 2 x 2 bottom-up picture, pixel data at 24
printf 'QVR1\x00\x00\x01\x02\x18\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00' >"$seeds/qvr_load_fuzz/2x2"
printf '\x1f\x00\xe0\x03\x00\x7c\xff\x7f' >>"$seeds/qvr_load_fuzz/2x2"

# Small videos of a few frames: MJPEG and H.264 (with B-frames) in AVI and MP4.
for seed in "mjpeg.avi:-c:v mjpeg" "h264.mp4:-c:v libx264 -bf 2 -g 4 -x264-params log-level=error" \
            "raw.avi:-c:v rawvideo -pix_fmt bgr24"; do
  # shellcheck disable=SC2086
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=16x12:rate=5 -frames:v 6 ${seed#*:} \
    "$seeds/frame_source_fuzz/${seed%%:*}"
done

status=0
for target in $targets; do
  echo "== $target for ${seconds}s"
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-findings/$target/
  mkdir -p "$corpus" "$artifacts"
  seed_dir=$seeds/$target
  [ -d "$seed_dir" ] || seed_dir=
  if ! (cd "$build" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" $seed_dir); then
    echo "fuzz.sh: $target found a problem; inputs in $artifacts" >&2
    status=1
  fi
done
exit $status
