#!/usr/bin/env bash
# The window driven as a person drives it, in an X server of its own: the
# mouse on a menu item, typed keys, the close box, the bell. Each case runs
# vexa on a fresh copy of the demo disk and checks what the person would see
# or get: the screens, the files, the exit status.
source "$(dirname "$0")/lib.sh"
own_display "$@"

# Menu item 1, "1. windows...", at its place in the menu window; also inside the
# farewell window, so that the pointer stays put across both.
ITEM1_X=305
ITEM1_Y=128

headless_shot "$WORK/menu.png" "move $ITEM1_X $ITEM1_Y\npoll"
headless_shot "$WORK/farewell.png" "move $ITEM1_X $ITEM1_Y\ndown\npoll\nup\npoll"
headless_shot "$WORK/farewell-by-key.png" "key esc\npoll"

# The menu at scale 2, the pointer on item 1.
open_menu() {
    start_vexa "$@" 'A:\ZORVIK'
    layout 1280 800
    point_at "$ITEM1_X" "$ITEM1_Y"
    wait_for_screen "$WORK/menu.png" "$ITEM1_X" "$ITEM1_Y" 10
}

switch_with_the_mouse() {
    local disk
    disk=$(scratch_disk)
    cmp -s "$disk/AUTOEXEC.BAT" "$disk/SETUP/AUTOEXEC.WIN" && die "the demo disk starts with the prepared file in place"
    open_menu --drive "A=$disk"
    xdotool click 1
    # The count lasts about 1.5 s.
    wait_for_screen "$WORK/farewell.png" "$ITEM1_X" "$ITEM1_Y" 10
    xdotool key q
    wait_exit 5
    [ "$STATUS" -eq 0 ] || die "exit status $STATUS"
    cmp "$disk/AUTOEXEC.BAT" "$disk/SETUP/AUTOEXEC.WIN" || die "the live file does not hold the prepared file's bytes"
}

keys_reach_the_program() {
    local disk
    disk=$(scratch_disk)
    open_menu --drive "A=$disk" --trace "$WORK/trace.txt"
    # Keys the menu passes over, then Escape to the farewell screen.
    xdotool type --delay 50 'xZ'
    # xdotool types a character the keymap lacks by remapping a spare key for
    # a moment; one at a time, with time to be read before the next remapping.
    for character in 漢 ｱ; do
        xdotool type --delay 200 "$character"
        sleep 0.3
    done
    xdotool key --delay 50 Return BackSpace Up Down Left Right Tab Delete Escape
    wait_for_screen "$WORK/farewell-by-key.png" "$ITEM1_X" "$ITEM1_Y" 5
    xdotool key q
    wait_exit 5
    [ "$STATUS" -eq 0 ] || die "exit status $STATUS"
    printf '%s\n' 'key x' 'key Z' 'key 漢' 'key ｱ' 'key \x0D' 'key \x08' 'key \x0B' 'key \x0A' 'key \x08' \
        'key \x0C' 'key \x09' 'key \x7F' 'key esc' 'key q' >"$WORK/keys-expected.txt"
    grep '^key ' "$WORK/trace.txt" >"$WORK/keys.txt" || true
    diff "$WORK/keys-expected.txt" "$WORK/keys.txt" || die "the program got other keys than were typed"
}

closing_the_window_ends_the_run() {
    local disk
    disk=$(scratch_disk)
    open_menu --drive "A=$disk" --trace "$WORK/trace.txt"
    xdotool key alt+F4  # the window manager's close
    wait_exit 5
    [ "$STATUS" -eq 0 ] || die "exit status $STATUS"
    [ "$(tail -n 1 "$WORK/trace.txt")" = "exit 0" ] || die "the trace does not end on exit 0"
    cmp -s "$disk/AUTOEXEC.BAT" "$ROOT/examples/disk/AUTOEXEC.BAT" || die "closing changed the live file"
}

# bursts FILE: the tones in raw 16-bit mono audio at 48 kHz, one line each:
# its length in milliseconds and its frequency in hertz.
bursts() {
    od -An -v -td2 -w2 "$1" | awk '
        function flush() { if (n > 0) printf "%d %d\n", n * 1000 / 48000, cross / 2 / (n / 48000); n = 0; cross = 0 }
        { v = $1 + 0
          if (v != 0) { if (quiet > 480) flush(); quiet = 0; n++; if (prev != 0 && (v > 0) != (prev > 0)) cross++ }
          else quiet++
          prev = v }
        END { flush() }'
}

# The menu's choice of "0" rings twice (the menu's leaving, the farewell's
# opening), the farewell's key once more: three short tones of about 2 kHz.
bell_rings() {
    local disk mute=$1 expected=$2 tones
    disk=$(scratch_disk)
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/bell.raw"
    rm -f "$WORK/bell.raw"
    # shellcheck disable=SC2086
    open_menu --drive "A=$disk" $mute
    xdotool type 0
    wait_for_screen "$WORK/farewell-by-key.png" "$ITEM1_X" "$ITEM1_Y" 5
    xdotool key q
    wait_exit 5
    [ "$STATUS" -eq 0 ] || die "exit status $STATUS"
    tones=$( [ -f "$WORK/bell.raw" ] && bursts "$WORK/bell.raw" || true)
    [ "$(printf '%s' "$tones" | grep -c .)" -eq "$expected" ] || die "expected $expected tones, got: ${tones:-none}"
    [ -z "$tones" ] || printf '%s\n' "$tones" | awk '$1 < 80 || $1 > 120 || $2 < 1900 || $2 > 2100 { bad = 1 }
        END { exit bad }' || die "not short tones of about 2 kHz: $tones"
}

run_case "menu item 1 with the mouse: count, farewell, a key; the prepared file is live" switch_with_the_mouse
run_case "typed characters and special keys reach the program as Shift-JIS key texts" keys_reach_the_program
run_case "closing the window ends the run with status 0" closing_the_window_ends_the_run
run_case "the bell is a short 2 kHz tone" bell_rings "" 3
run_case "--mute silences the bell" bell_rings --mute 0
finish
