#!/usr/bin/env bash
# The window's picture, captured from the X server, against the headless shot
# of the same screen: pixel for pixel at the window's scale, black around it,
# with the machine's pointer where the host's pointer is. The first picture
# the window shows; at the opening scales, resized, in full screen and back;
# and F12's shot of the screen.
source "$(dirname "$0")/lib.sh"
own_display "$@"

PX=305
PY=128

headless_shot "$WORK/menu.png" "move $PX $PY\npoll"
headless_shot "$WORK/viewer.png" "move $PX $PY\npoll\nkey 3\npoll"

# shows SHOT: the window, at whatever size it has now, shows SHOT, and the
# machine's pointer follows the host's to PX, PY.
shows() {
    local w h
    read -r w h < <(window_size)
    layout "$w" "$h"
    point_at "$PX" "$PY"
    wait_for_screen "$1" "$PX" "$PY" 5
}

# wait_size W H: the window reaches this size.
wait_size() {
    local i w h
    for i in $(seq 50); do
        read -r w h < <(window_size)
        [ "$w $h" = "$1 $2" ] && return 0
        sleep 0.1
    done
    die "the window is ${w}x${h}, not $1x$2"
}

# The first picture that is not all black, grabbed as soon as it shows (by
# bench/window_probe.c, which polls the window through shared memory): the
# first module's, put up before SDL has the window, must already be the
# menu, with the machine's pointer where the program first puts it.
first_picture() {
    need cc
    cc -O2 "$ROOT/bench/window_probe.c" -o "$WORK/probe" -lX11 -lXext -lXtst 2>"$WORK/cc.log" ||
        die "cannot build the probe: $(cat "$WORK/cc.log")"
    printf 'poll\nquit\n' >"$WORK/first-poll.txt"
    "$VEXA" --headless --drive "A=$(scratch_disk)" --input "$WORK/first-poll.txt" --trace "$WORK/first-trace.txt" \
        'A:\ZORVIK' >/dev/null 2>&1 || die "the headless run to the first poll failed"
    local px py
    read -r px py < <(awk '$1 == "mouse" && $2 == 3 { print $9, $10; exit }' "$WORK/first-trace.txt")
    [ -n "$py" ] || die "no read of the mouse in the headless trace"
    "$WORK/probe" first-shot "$WORK/first.ppm" "$VEXA" --drive "A=$(scratch_disk)" 'A:\ZORVIK' >/dev/null ||
        die "the window showed no picture"
    convert "$WORK/first.ppm" -depth 8 "PNG24:$WORK/first.png"
    layout 1280 800
    shows_screen "$WORK/first.png" "$WORK/menu.png" "$px" "$py" 1280 800 ||
        die "the first picture is not the menu: $GOT pixels differ"
}

opening_scale() {  # SCALE OPTIONS...
    local scale=$1
    shift
    start_vexa --drive "A=$(scratch_disk)" "$@" 'A:\ZORVIK'
    wait_size $((640 * scale)) $((400 * scale))
    shows "$WORK/menu.png"
}

resized() {
    start_vexa --drive "A=$(scratch_disk)" 'A:\ZORVIK'
    local size
    # Each size gets the largest whole scale that fits, centred.
    for size in "1500 1000" "1930 1250" "700 1000" "1280 800"; do
        # shellcheck disable=SC2086
        xdotool windowsize --sync "$WID" $size
        wait_size $size
        shows "$WORK/menu.png"
    done
}

full_screen() {  # KEY that leaves it again
    start_vexa --drive "A=$(scratch_disk)" 'A:\ZORVIK'
    xdotool windowsize --sync "$WID" 1500 1000
    wait_size 1500 1000
    xdotool key F11
    wait_size "$SCREEN_W" "$SCREEN_H"
    shows "$WORK/menu.png"
    xdotool key "$1"
    wait_size 1500 1000
    shows "$WORK/menu.png"
}

starts_full_screen() {
    start_vexa --drive "A=$(scratch_disk)" --fullscreen 'A:\ZORVIK'
    wait_size "$SCREEN_W" "$SCREEN_H"
    shows "$WORK/menu.png"
}

another_screen() {
    start_vexa --drive "A=$(scratch_disk)" 'A:\ZORVIK'
    shows "$WORK/menu.png"
    xdotool type 3
    shows "$WORK/viewer.png"
}

f12_saves_a_shot() {
    start_vexa --drive "A=$(scratch_disk)" 'A:\ZORVIK'
    shows "$WORK/menu.png"
    xdotool key F12
    # The terminal names the file once it is written.
    local i file=""
    for i in $(seq 50); do
        file=$(sed -n 's/^vexa: screen saved to //p' "$WORK/out" | head -1)
        [ -n "$file" ] && break
        sleep 0.1
    done
    [ -n "$file" ] || die "the terminal was not told of a shot: $(cat "$WORK/out" "$WORK/err")"
    [ "$(dirname "$file")" = "$(realpath "$WORK/cwd")" ] || die "the shot $file is not in the current directory"
    case "$(basename "$file")" in vexa-20[0-9][0-9][01][0-9][0-3][0-9]-[0-2][0-9][0-5][0-9][0-5][0-9].png) ;;
        *) die "the shot's name $file has no time stamp" ;; esac
    [ "$(differing "$file" "$WORK/menu.png")" = 0 ] || die "the shot differs from the headless shot"
}

run_case "the first picture is the menu, pointer and all" first_picture
run_case "opening at scale 2 by default" opening_scale 2
run_case "opening at --scale 1" opening_scale 1 --scale 1
run_case "opening at --scale 3" opening_scale 3 --scale 3
run_case "--scale 4 does not fit the desktop: the largest scale that does" opening_scale 3 --scale 4
run_case "resized: whole scales, letterboxed" resized
run_case "F11 to full screen, F11 back" full_screen F11
run_case "F11 to full screen, Alt+Enter back" full_screen alt+Return
run_case "--fullscreen" starts_full_screen
run_case "the text screen over the plane: the viewer" another_screen
run_case "F12 saves the shot of the screen" f12_saves_a_shot
finish
