#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine, builds, and runs every test.
# Tests of real windows run under an X server of their own (Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" build test
# The tests and benchmarks on, whatever an earlier build of this folder chose
# (the demo builds the programs alone); later arguments still win.
"$root/tools/build.sh" -DORVALE_TESTS=ON -DORVALE_BENCH=ON "$@"
build=${BUILD_DIR:-$root/build}
cd "$build"
# Leaks inside system libraries are not ours (matters in a sanitizer build only).
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# ORVALE_TEST_EXCLUDE: a regular expression of tests to leave out.
xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j"$(nproc)" --timeout 600 \
    ${ORVALE_TEST_EXCLUDE:+-E "$ORVALE_TEST_EXCLUDE"}
