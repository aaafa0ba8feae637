# Helpers of the window's end-to-end tests, sourced by them: a private X server
# with a window manager, runs of vexa in a window and headless, and the
# window's picture compared with the headless shot of the same screen.
#
# A test script sources this, calls own_display "$@" first and then runs its
# cases with run_case. VEXA names the binary (default build/default/vexa).
# Exit status 77 means a tool is missing and nothing was tested.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VEXA=$(realpath -m "${VEXA:-$ROOT/build/default/vexa}")
SCREEN_W=2000
SCREEN_H=1300
# For sanitizer builds: SDL loads libdbus, which leaks, and unloads it, so that
# the leaks cannot even be told apart from ours. Our code's leaks are caught
# by the in-process suites.
export LSAN_OPTIONS="detect_leaks=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The machine's pointer: its image fits this box, hot spot top left.
POINTER_W=11
POINTER_H=17

die() {
    echo "FAIL: $*" >&2
    exit 1
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

# Runs the calling script again inside an X server of its own, so that it
# needs no desktop and never disturbs one. The window manager is there
# because full screen and closing a window are its business on X.
own_display() {
    if [ -z "${VEXA_OWN_X:-}" ]; then
        need xvfb-run Xvfb openbox xdotool xprop import compare convert
        [ -x "$VEXA" ] || die "no vexa binary at $VEXA"
        VEXA_OWN_X=1 exec xvfb-run -a -s "-screen 0 ${SCREEN_W}x${SCREEN_H}x24 -nolisten tcp" "$0" "$@"
    fi
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexa-window.XXXXXX")
    VEXA_PID=""
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    trap cleanup EXIT
    local i
    for i in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    die "the window manager did not start"
}

cleanup() {
    local status=$?
    [ -n "$VEXA_PID" ] && kill "$VEXA_PID" 2>/dev/null || true
    kill "$WM_PID" 2>/dev/null || true
    if [ "$status" -eq 0 ] || [ -z "${KEEP_FAILED:-}" ]; then rm -rf "$WORK"; else echo "kept $WORK" >&2; fi
}

FAILED=0
# run_case NAME FUNCTION ARGS...: one case in a subshell of its own, reported
# on one line; a failing case does not stop the others.
run_case() {
    local name=$1 status
    shift
    set +e
    (
        set -e
        trap stop_vexa EXIT
        "$@"
    )
    status=$?
    set -e
    if [ "$status" -eq 0 ]; then
        echo "ok - $name"
    else
        echo "not ok - $name"
        FAILED=$((FAILED + 1))
    fi
}

finish() {
    [ "$FAILED" -eq 0 ] || { echo "$FAILED case(s) failed"; exit 1; }
}

# A fresh copy of the demo disk.
scratch_disk() {
    local disk
    disk=$(mktemp -d "$WORK/disk.XXXXXX")
    cp -r "$ROOT/examples/disk/." "$disk/"
    echo "$disk"
}

# headless_shot FILE SCRIPT: the headless shot of the screen that SCRIPT (input
# script lines; its last poll is where the shot is taken) leads to, on a disk
# of its own.
headless_shot() {
    local file=$1 script=$2 disk
    disk=$(scratch_disk)
    printf '%b\nshot %s\nquit\n' "$script" "$file" >"$WORK/script.txt"
    "$VEXA" --headless --drive "A=$disk" --input "$WORK/script.txt" 'A:\ZORVIK' >/dev/null 2>&1 ||
        die "headless run for $file failed"
    [ -f "$file" ] || die "headless run wrote no $file"
}

# start_vexa ARGS...: vexa in a window, in directory $WORK/cwd; sets VEXA_PID
# and WID once its window is up and focused.
start_vexa() {
    mkdir -p "$WORK/cwd"
    (cd "$WORK/cwd" && exec "$VEXA" "$@" >"$WORK/out" 2>"$WORK/err") &
    VEXA_PID=$!
    WID=""
    local i
    for i in $(seq 100); do
        WID=$(xdotool search --all --onlyvisible --pid "$VEXA_PID" --name '^vexa$' 2>/dev/null | head -1 || true)
        [ -n "$WID" ] && break
        kill -0 "$VEXA_PID" 2>/dev/null || die "vexa ended before its window opened: $(cat "$WORK/err")"
        sleep 0.1
    done
    [ -n "$WID" ] || die "no vexa window after 10 s"
    xdotool windowactivate --sync "$WID" 2>/dev/null || true
}

stop_vexa() {
    if [ -n "$VEXA_PID" ]; then
        kill "$VEXA_PID" 2>/dev/null || true
        wait "$VEXA_PID" 2>/dev/null || true
        VEXA_PID=""
    fi
}

# wait_exit SECONDS: waits for vexa to end; sets STATUS.
wait_exit() {
    local i
    for i in $(seq $(($1 * 10))); do
        kill -0 "$VEXA_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$VEXA_PID" 2>/dev/null && die "vexa still runs $1 s later"
    STATUS=0
    wait "$VEXA_PID" || STATUS=$?
    VEXA_PID=""
}

window_size() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    echo "$WIDTH $HEIGHT"
}

# The picture's place in a window of W x H: the largest whole scale that fits,
# centred. Sets SCALE, OX, OY.
layout() {
    local w=$1 h=$2
    SCALE=$((w / 640 < h / 400 ? w / 640 : h / 400))
    OX=$(((w - 640 * SCALE) / 2))
    OY=$(((h - 400 * SCALE) / 2))
}

# point_at X Y: the host pointer onto machine pixel X, Y of the laid-out picture.
point_at() {
    xdotool mousemove --window "$WID" $((OX + $1 * SCALE + SCALE / 2)) $((OY + $2 * SCALE + SCALE / 2))
}

pointer_box() {  # X Y: the pointer's box in window pixels, as ImageMagick draws it
    echo "rectangle $((OX + $1 * SCALE)),$((OY + $2 * SCALE)) $((OX + ($1 + POINTER_W) * SCALE - 1)),$((OY + ($2 + POINTER_H) * SCALE - 1))"
}

# expected_picture SHOT W H OUT: what a W x H window shows of SHOT at the
# layout's scale and place, black around it.
expected_picture() {
    convert -size "$2x$3" xc:black \( "$1" -sample "$((640 * SCALE))x$((400 * SCALE))!" \) \
        -geometry "+$OX+$OY" -composite -depth 8 "PNG24:$4"
}

capture() {
    import -window "$WID" -depth 8 "PNG24:$1" 2>/dev/null
}

# differing A B: the number of pixels in which two pictures differ.
differing() {
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true
}

# wait_for_screen SHOT PX PY [SECONDS]: waits until the window shows SHOT,
# pixel for pixel at the current layout, with the machine's pointer at PX, PY:
# everything outside the pointer's box must match, and inside it the pointer
# must show. Leaves the last capture in $WORK/window.png.
wait_for_screen() {
    local shot=$1 px=$2 py=$3 seconds=${4:-5} w h i
    read -r w h < <(window_size)
    layout "$w" "$h"
    GOT=""
    for i in $(seq $((seconds * 5))); do
        capture "$WORK/window.png" && shows_screen "$WORK/window.png" "$shot" "$px" "$py" "$w" "$h" && return 0
        sleep 0.2
    done
    die "the ${w}x${h} window does not show $(basename "$shot") at scale $SCALE, offset $OX,$OY: $GOT pixels differ"
}

# shows_screen PICTURE SHOT PX PY W H: whether PICTURE, a W x H window's
# picture at the current layout, shows SHOT with the machine's pointer at
# PX, PY: everything outside the pointer's box matches, and inside it the
# pointer shows (dies when it does not). GOT is the pixels that differ
# outside the box.
shows_screen() {
    local picture=$1 shot=$2 px=$3 py=$4 w=$5 h=$6 box
    expected_picture "$shot" "$w" "$h" "$WORK/expected.png"
    box=$(pointer_box "$px" "$py")
    convert "$WORK/expected.png" -fill black -draw "$box" "$WORK/expected-masked.png"
    convert "$picture" -fill black -draw "$box" "$WORK/picture-masked.png"
    GOT=$(differing "$WORK/picture-masked.png" "$WORK/expected-masked.png")
    [ "$GOT" = 0 ] || return 1
    [ "$(differing "$picture" "$WORK/expected.png")" != 0 ] || die "no pointer drawn at $px, $py"
}
