#!/usr/bin/env bash
# orvale-scan.exe under Wine against the Linux build's orvale-scan:
# 1. on one generated cinepak video, every mesh file (binary and text PLY,
#    OBJ, STL, unwelded PLY) equals the Linux build's byte for byte, also for
#    names with spaces and over an existing file, with no scratch file left;
# 2. the snapshot equals the Linux build's picture where the build has PNG,
#    and is refused with status 1 and one line where it has none;
# 3. bad input gives status 1 (usage errors 2, a .3mf among them: there is
#    no lib3mf for MinGW) and one line on standard error, nothing written;
# 4. a video of another size is scanned with a warning, or fitted with --fit;
# 5. Ctrl+C (SIGINT, which Wine hands to the console handler) during the
#    capture ends the run with status 130, no frame file and no output.
#
#   scan_tool_wine.sh WINDOWS_BUILD LINUX_BUILD
#
# Needs WINEPREFIX (a booted prefix) and DISPLAY, as tools/test-windows.sh
# sets them; LINUX_BUILD must hold src/tools/orvale-scan.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
tool=$windows_build/src/tools/orvale-scan.exe
linux_tool=$linux_build/src/tools/orvale-scan

failures=0
passes=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { passes=$((passes + 1)); }
die() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -f "$tool" ] || die "no orvale-scan.exe at $tool"
[ -x "$linux_tool" ] || die "no orvale-scan at $linux_tool"
[ -n "${WINEPREFIX:-}" ] || die "no WINEPREFIX"

# The loader of the program's own word size: plain "wine" starts a 64-bit
# program as a second process, which a signal sent to it does not reach.
loader=wine
pe=$(od -An -tu4 -j60 -N4 "$tool" | tr -d ' ')
if [ "$(od -An -tx2 -j $((pe + 4)) -N2 "$tool" | tr -d ' ')" = 8664 ]; then
    for candidate in wine64 /usr/lib/wine/wine64; do
        if command -v "$candidate" >/dev/null; then
            loader=$candidate
            break
        fi
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvale-scan-wine.XXXXXX")
tool_pid=
cleanup() {
    [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Where the Windows program keeps its frames: the prefix's temporary folder.
temp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
[ -d "$temp" ] || die "cannot find Wine's temporary folder (got '$temp')"
leftovers() { find "$temp" -maxdepth 1 -name 'orvale-scan-*' 2>/dev/null; }
[ -z "$(leftovers)" ] || die "frame folders from an earlier run in $temp: $(leftovers)"

frames=24
python3 "$root/tools/make_video.py" "$work/clip.avi" --frames "$frames" --codec cinepak --object vase >/dev/null 2>&1 ||
    die "cannot make the sample video"
mkdir "$work/linux" "$work/win" "$work/win/out dir"

# win ARGS...: runs the Windows tool's grid method in $work/win; sets status, err.
win() {
    (cd "$work/win" && "$loader" "$tool" --method grid "$@") >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    err=$(tr -d '\r' <"$work/err.txt")
}
# lines TEXT: how many lines TEXT has.
lines() { [ -z "$1" ] && echo 0 || printf '%s\n' "$1" | wc -l; }

# ---- 1. mesh files equal to the Linux build's
cp "$work/clip.avi" "$work/win/my clip.avi"
cp "$work/clip.avi" "$work/win/clip.avi"
cases=("mesh.ply" "ascii.ply --ascii" "mesh.obj" "mesh.stl" "unwelded.ply --no-weld" "unwelded.obj --no-weld")
for c in "${cases[@]}"; do
    set -- $c
    name=$1
    shift
    (cd "$work/linux" && "$linux_tool" --method grid "$work/clip.avi" --quiet -o "$name" "$@") || die "the Linux build failed on $name"
    win clip.avi --quiet -o "$name" "$@"
    if [ "$status" -ne 0 ]; then
        fail "$name: status $status: $err"
    elif ! cmp -s "$work/linux/$name" "$work/win/$name"; then
        fail "$name differs from the Linux build's"
    elif [ -n "$err" ]; then
        fail "$name: --quiet still said: $err"
    else
        pass
    fi
done
# A name with spaces, in a folder with spaces, over an existing file.
printf 'old contents' >"$work/win/out dir/mesh.obj"
win "my clip.avi" -o "out dir\\mesh.obj"
if [ "$status" -ne 0 ] || ! cmp -s "$work/linux/mesh.obj" "$work/win/out dir/mesh.obj"; then
    fail "names with spaces over an existing file: status $status: $err"
elif [ "$(ls -A "$work/win/out dir")" != "mesh.obj" ]; then
    fail "scratch files left beside the output: $(ls -A "$work/win/out dir")"
else
    pass
fi
[ -z "$(ls -A "$work/win" | grep -v -E '^(clip\.avi|my clip\.avi|out dir|.*\.(ply|obj|stl))$')" ] ||
    fail "unexpected files in the working folder: $(ls -A "$work/win")"
[ -z "$(leftovers)" ] || fail "frame folders left in $temp: $(leftovers)"

# The mesh on standard output: the file's bytes exactly, no line ends
# translated in the binary STL.
win clip.avi --quiet -o - --format stl
if [ "$status" -ne 0 ]; then
    fail "-o -: status $status: $err"
elif ! cmp -s "$work/linux/mesh.stl" "$work/out.txt"; then
    fail "the mesh on standard output differs from the Linux build's mesh.stl"
else
    pass
fi

# ---- 2. the snapshot
win clip.avi --snapshot shot.png --turn 0.5 --mode gouraud
if [ "$status" -eq 0 ]; then
    (cd "$work/linux" && "$linux_tool" --method grid "$work/clip.avi" --quiet --snapshot shot.png --turn 0.5 --mode gouraud) ||
        die "the Linux build made no snapshot"
    cmp -s "$work/linux/shot.png" "$work/win/shot.png" && pass || fail "the snapshot differs from the Linux build's"
elif [ "$status" -eq 1 ] && [ "$(lines "$err")" -eq 1 ] && [[ "$err" == *"cannot write PNG"* ]] &&
     [ ! -e "$work/win/shot.png" ]; then
    pass
else
    fail "snapshot: status $status: $err"
fi

# ---- 3. bad input
: >"$work/win/empty.avi"
head -c 20000 "$work/clip.avi" >"$work/win/cut.avi"
python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(4096)))' \
    >"$work/win/noise.avi"
mkdir "$work/win/folder.avi"
printf 'QVR1' >"$work/win/short.qvr"
bad=(
    "1|missing.avi -o bad.ply"
    "1|folder.avi -o bad.ply"
    "1|empty.avi -o bad.ply"
    "1|cut.avi -o bad.ply"
    "1|noise.avi -o bad.ply"
    "1|clip.avi -o nowhere\\bad.ply"
    "1|clip.avi --mode mapped --map short.qvr --snapshot bad.png"
    "2|clip.avi -o bad.txt"
    "2|clip.avi -o bad.3mf"
    "2|clip.avi --mode shiny"
    "2|"
)
for c in "${bad[@]}"; do
    want=${c%%|*}
    args=${c#*|}
    win $args
    if [ "$status" -ne "$want" ] || [ "$(lines "$err")" -ne 1 ] || [[ "$err" != orvale-scan:* ]]; then
        fail "'$args': status $status (want $want), said: $err"
    elif ls "$work/win" | grep -q '^bad\.'; then
        fail "'$args' left an output file"
    else
        pass
    fi
done
[ -z "$(leftovers)" ] || fail "frame folders left in $temp: $(leftovers)"

# Videos that only need to be read, made fast: MS Video 1, which Wine's
# device reads as it does cinepak, with a still bright bar right of the middle.
# bar_video FILE WIDTH HEIGHT FRAMES
bar_video() {
    local w=$2 h=$3
    ffmpeg -nostdin -v error -y -f lavfi \
        -i "color=black:s=${w}x${h}:r=25,drawbox=x=$((w * 17 / 32)):y=$((h / 6)):w=$((w / 6)):h=$((h * 2 / 3)):color=white:t=fill" \
        -frames:v "$4" -c:v msvideo1 "$1"
}

# ---- 3b. the hull method, the default: frames through the system's video
# device, a closed mesh; a video with nothing bright in it is no object found
(cd "$work/win" && "$loader" "$tool" clip.avi --quiet --resolution 64 -o hull.ply) >"$work/out.txt" 2>"$work/err.txt"
status=$?
err=$(tr -d '\r' <"$work/err.txt")
if [ "$status" -ne 0 ] || [ -n "$err" ] || [ ! -s "$work/win/hull.ply" ] ||
   head -c 200 "$work/win/hull.ply" | grep -a -q '^element vertex 0$'; then
    fail "the hull method: status $status: $err"
else
    pass
fi
ffmpeg -nostdin -v error -y -f lavfi -i "color=black:s=320x240:r=25" -frames:v 8 -c:v msvideo1 "$work/win/black.avi" ||
    die "cannot make the black video"
(cd "$work/win" && "$loader" "$tool" black.avi -o nothing.ply) >"$work/out.txt" 2>"$work/err.txt"
status=$?
err=$(tr -d '\r' <"$work/err.txt")
if [ "$status" -ne 1 ] || [ "$(lines "$err")" -ne 1 ] || [[ "$err" != *"no object found"* ]] ||
   [ -e "$work/win/nothing.ply" ]; then
    fail "a black video: status $status, said: $err"
else
    pass
fi

# ---- 4. another size: 480 x 360
bar_video "$work/win/wide.avi" 480 360 12 || die "cannot make the larger video"
win wide.avi -o wide.ply
if [ "$status" -ne 0 ] || [[ "$err" != *"is 480 x 360, not 320 x 240"* ]]; then
    fail "a 480 x 360 video without --fit: status $status: $err"
else
    pass
fi
win wide.avi --fit -o fitted.ply
if [ "$status" -ne 0 ] || [ "$(lines "$err")" -ne 1 ] || [[ "$err" != *" triangles, watertight, "* ]] ||
   [ ! -s "$work/win/fitted.ply" ] ||
   head -c 200 "$work/win/fitted.ply" | grep -a -q '^element vertex 0$'; then
    fail "a 480 x 360 video with --fit: status $status: $err"
else
    pass
fi

# ---- 5. Ctrl+C during the capture
bar_video "$work/win/long.avi" 320 240 300 || die "cannot make the long video"
(cd "$work/win" && exec "$loader" "$tool" --method grid long.avi -o stopped.ply) >"$work/out.txt" 2>"$work/err.txt" &
tool_pid=$!
started=no
for i in $(seq 1 300); do
    if [ -n "$(find "$temp" -maxdepth 2 -path "$temp/orvale-scan-*/0005.tmp" 2>/dev/null)" ]; then
        started=yes
        break
    fi
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.05
done
if [ "$started" != yes ]; then
    fail "the capture of long.avi never started: $(cat "$work/err.txt")"
    kill "$tool_pid" 2>/dev/null
    wait "$tool_pid" 2>/dev/null
else
    kill -INT "$tool_pid"
    wait "$tool_pid"
    status=$?
    err=$(tr -d '\r' <"$work/err.txt")
    if [ "$status" -ne 130 ] || [ "$err" != "orvale-scan: interrupted" ]; then
        fail "Ctrl+C: status $status, said: $err"
    elif [ -e "$work/win/stopped.ply" ] || [ -n "$(leftovers)" ]; then
        fail "Ctrl+C left files behind: $(ls "$work/win" | grep stopped) $(leftovers)"
    else
        pass
    fi
fi
tool_pid=

if [ "$failures" -eq 0 ]; then
    echo "scan_tool_wine: all $passes checks good"
else
    echo "scan_tool_wine: $failures of $((passes + failures)) checks went wrong"
    exit 1
fi
