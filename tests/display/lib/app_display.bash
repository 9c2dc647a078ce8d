# Shared by the window program's display scripts: checks for the tools, a
# private working folder, starting the program, finding its windows, and
# looking at screenshots. Sourced, never run.

need_display() {
    if [ -z "${DISPLAY:-}" ]; then
        echo "no DISPLAY: skipped"
        exit 77
    fi
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tool is missing: skipped"
            exit 77
        fi
    done
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

setup_workdir() {
    root=${ORVALE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}
    build=${ORVALE_BINARY_DIR:-$root/build}
    program=$build/src/app/orvale
    [ -x "$program" ] || fail "no program at $program"
    work=$(mktemp -d "${TMPDIR:-/tmp}/orvale-display.XXXXXX")
    shots=$build/tests/display-shots
    mkdir -p "$shots"
    # The single-instance lock lives in the runtime folder: a private one keeps
    # a copy that someone else runs out of the way.
    mkdir -p "$work/runtime"
    chmod 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
    export LANG=C.UTF-8
    unset SDL_VIDEODRIVER
    # The X libraries that SDL loads for a real window keep a few blocks past
    # exit; in a sanitizer build the unit tests watch our own memory instead.
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
    pids=()
    trap cleanup EXIT
}

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}

# start_program ARGS...: runs the program in $work, its id in $program_pid.
start_program() {
    (cd "$work" && exec "$program" "$@") >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
}

# The program's main window: the one whose class is the program's.
main_window() {
    xdotool search --class '^orvale$' 2>/dev/null | head -1
}

wait_for_main_window() {
    local i
    for i in $(seq 1 100); do
        window=$(main_window)
        if [ -n "$window" ]; then
            return 0
        fi
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended before it showed a window"
        sleep 0.1
    done
    fail "no window appeared"
}

window_name() {
    xdotool getwindowname "$1" 2>/dev/null
}

# wait_for_name WINDOW TEXT [TENTHS]
wait_for_name() {
    local i
    for i in $(seq 1 "${3:-50}"); do
        [ "$(window_name "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "window title is '$(window_name "$1")', expected '$2'"
}

# Absolute position and size of a window's client area: sets wx wy ww wh.
client_geometry() {
    local info
    info=$(xwininfo -id "$1")
    wx=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
    wy=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
    ww=$(awk '/Width:/{print $2}' <<<"$info")
    wh=$(awk '/Height:/{print $2}' <<<"$info")
}

screen_size() {
    read -r sw sh < <(xdotool getdisplaygeometry)
}

# shot NAME: a screenshot of the whole screen, kept for a person to look at.
shot() {
    import -window root "$shots/$1.png"
    echo "$shots/$1.png"
}

# Largest channel value in a rectangle of a screenshot (0 for pure black).
region_max() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -format '%[fx:int(255*maxima)]' info:
}

# Colour of one pixel as rrggbb.
pixel() {
    convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | awk 'NR==2{print tolower(substr($3,2,6))}'
}

# wait_for_exit PID TENTHS: sets exit_status; fails if still running.
wait_for_exit() {
    local i
    for i in $(seq 1 "$2"); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            exit_status=$?
            return 0
        fi
        sleep 0.1
    done
    fail "the program is still running"
}
