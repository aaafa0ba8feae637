#!/usr/bin/env bash
# vexa.exe's window under wine, in an X server of its own, as on Linux: its
# picture against the Linux binary's headless shot of the same screen, keys
# and clicks, the switch's copy into the image, the close box. Windows has
# no folder drives yet, so every case runs on an image of the demo disk.
#   VEXA_EXE=vexa.exe VEXA=linux-vexa tests/desktop/wine.sh
LINUX_VEXA=$(realpath -m "${VEXA:-$(dirname "$0")/../../build/default/vexa}")
VEXA_EXE=$(realpath -m "${VEXA_EXE:-$(dirname "$0")/../../build/windows/vexa.exe}")
export WINEDEBUG=-all
command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit 77; }
[ -f "$VEXA_EXE" ] || { echo "FAIL: no vexa.exe at $VEXA_EXE" >&2; exit 1; }
# lib.sh runs $VEXA: here the exe through wine, in the process it starts.
if [ -z "${VEXA_OWN_X:-}" ]; then
    wrapper=$(mktemp -d "${TMPDIR:-/tmp}/vexa-wine.XXXXXX")
    printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$VEXA_EXE" >"$wrapper/vexa"
    chmod +x "$wrapper/vexa"
    export VEXA=$wrapper/vexa LINUX_VEXA VEXA_EXE
fi
source "$(dirname "$0")/lib.sh"
own_display "$@"

# A fresh image of the demo disk, made by the Linux binary.
scratch_disk() {
    local disk
    disk=$(mktemp -u "$WORK/disk.XXXXXX").hdi
    VEXA=$LINUX_VEXA "$ROOT/scripts/make-disk-image.sh" "$ROOT/examples/disk" "$disk" >/dev/null
    echo "$disk"
}

headless_shot() {
    local file=$1 script=$2
    printf '%b\nshot %s\nquit\n' "$script" "$file" >"$WORK/script.txt"
    "$LINUX_VEXA" --headless --drive "A=$(scratch_disk)" --input "$WORK/script.txt" 'A:\ZORVIK' >/dev/null 2>&1 ||
        die "headless run for $file failed"
}

ITEM1_X=305
ITEM1_Y=128
headless_shot "$WORK/menu.png" "move $ITEM1_X $ITEM1_Y\npoll"
headless_shot "$WORK/viewer.png" "move $ITEM1_X $ITEM1_Y\npoll\nkey 3\npoll"
headless_shot "$WORK/farewell.png" "move $ITEM1_X $ITEM1_Y\ndown\npoll\nup\npoll"

open_menu() {
    start_vexa "$@" 'A:\ZORVIK'
    layout 1280 800
    point_at "$ITEM1_X" "$ITEM1_Y"
    wait_for_screen "$WORK/menu.png" "$ITEM1_X" "$ITEM1_Y" 15
}

typed_key_shows_the_viewer() {
    open_menu --drive "A=$(scratch_disk)"
    xdotool type 3
    wait_for_screen "$WORK/viewer.png" "$ITEM1_X" "$ITEM1_Y" 5
}

switch_with_the_mouse() {
    local disk
    disk=$(scratch_disk)
    open_menu --drive "A=$disk"
    xdotool click 1
    wait_for_screen "$WORK/farewell.png" "$ITEM1_X" "$ITEM1_Y" 10
    xdotool key q
    wait_exit 10
    [ "$STATUS" -eq 0 ] || die "exit status $STATUS"
    cmp <("$LINUX_VEXA" image cat "$disk" AUTOEXEC.BAT) <("$LINUX_VEXA" image cat "$disk" 'SETUP\AUTOEXEC.WIN') ||
        die "the live file does not hold the prepared file's bytes"
}

closing_the_window_ends_the_run() {
    local disk
    disk=$(scratch_disk)
    open_menu --drive "A=$disk" --trace "$WORK/trace.txt"
    xdotool key alt+F4
    wait_exit 10
    [ "$STATUS" -eq 0 ] || die "exit status $STATUS"
    [ "$(tail -n 1 "$WORK/trace.txt")" = "exit 0" ] || die "the trace does not end on exit 0"
}

run_case "the menu at scale 2 is the Linux headless shot" open_menu --drive "A=$(scratch_disk)"
run_case "a typed 3 shows the viewer" typed_key_shows_the_viewer
run_case "menu item 1 with the mouse: count, farewell, a key; the prepared file is live in the image" switch_with_the_mouse
run_case "closing the window ends the run with status 0" closing_the_window_ends_the_run
finish
