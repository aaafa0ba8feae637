#!/usr/bin/env bash
# Typed text that does not come from the keys one by one, in an X server and
# on a session bus of their own: Japanese through an input method (fcitx5 with
# its Anthy engine, which SDL reaches over D-Bus, on the session's bus or on
# one that dbus-launch started for the display), and Compose sequences
# through Xlib's own input method: the window empties the locale's Compose
# table at its start, and a table the user chose must still be read. Each
# case checks the key texts the program got, in its trace.
source "$(dirname "$0")/lib.sh"
if [ -z "${VEXA_OWN_BUS:-}" ]; then
    need dbus-run-session dbus-launch fcitx5
    [ -f /usr/share/fcitx5/addon/anthy.conf ] || { echo "SKIP: fcitx5-anthy is not installed"; exit 77; }
    VEXA_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
own_display "$@"

# The keys the program got, one a line, as the trace has them.
keys_got() {
    grep '^key ' "$WORK/trace.txt" || true
}

# typed_at_the_menu EXPECTED TYPING...: the menu, the typing (xdotool key
# arguments, or "type:TEXT"), Escape to the farewell screen and a click to
# end (an input method that is on would take a letter); the program must
# have got the key texts EXPECTED (lines), then esc.
typed_at_the_menu() {
    local expected=$1 step disk
    shift
    disk=$(scratch_disk)
    start_vexa --drive "A=$disk" --trace "$WORK/trace.txt" 'A:\ZORVIK'
    # The program's first poll has been traced: the window takes keys.
    local i
    for i in $(seq 50); do
        grep -q '^mouse 3 ' "$WORK/trace.txt" 2>/dev/null && break
        sleep 0.1
    done
    for step in "$@"; do
        case "$step" in
        type:*) xdotool type --delay 100 "${step#type:}" ;;
        *) xdotool key --delay 100 $step ;;
        esac
        sleep 0.3
    done
    xdotool key Escape
    sleep 0.5
    layout 1280 800
    point_at 300 200  # inside the farewell window
    xdotool click 1
    wait_exit 5
    [ "$STATUS" -eq 0 ] || die "exit status $STATUS"
    printf '%s\n' "$expected" 'key esc' >"$WORK/expected.txt"
    keys_got | diff "$WORK/expected.txt" - || die "the program got other keys than were typed"
}

# fcitx5 with Anthy on, on the session bus it finds: typed romaji is the
# preedit, Return commits it.
start_fcitx() {
    mkdir -p "$WORK/config/fcitx5"
    printf '%s\n' '[Groups/0]' 'Name=Default' 'Default Layout=us' 'DefaultIM=anthy' '' \
        '[Groups/0/Items/0]' 'Name=keyboard-us' 'Layout=' '' '[Groups/0/Items/1]' 'Name=anthy' 'Layout=' '' \
        '[GroupOrder]' '0=Default' >"$WORK/config/fcitx5/profile"
    printf '%s\n' '[Behavior]' 'ActiveByDefault=True' >"$WORK/config/fcitx5/config"
    export XDG_CONFIG_HOME="$WORK/config" XMODIFIERS=@im=fcitx
    fcitx5 --disable=all --enable=xcb,dbus,dbusfrontend,keyboard,anthy >"$WORK/fcitx.log" 2>&1 &
    FCITX_PID=$!
    trap 'kill "$FCITX_PID" ${BUS_PID:-} 2>/dev/null || true; stop_vexa' EXIT
    local i
    for i in $(seq 100); do
        grep -q 'Loaded addon anthy' "$WORK/fcitx.log" && break
        sleep 0.1
    done
    grep -q 'Loaded addon anthy' "$WORK/fcitx.log" || die "fcitx5 did not load Anthy: $(cat "$WORK/fcitx.log")"
}

japanese_through_fcitx() {
    start_fcitx
    typed_at_the_menu "$(printf 'key %s\n' に ほ ん)" type:nihon Return
}

# Where no session bus is named, the one that dbus-launch started for the
# display (and registered on it) is the input method's and must be found.
japanese_through_fcitx_on_the_display_bus() {
    unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
    local id
    id=$(cat /var/lib/dbus/machine-id 2>/dev/null || cat /etc/machine-id)
    eval "$(dbus-launch --sh-syntax --autolaunch="$id")"
    BUS_PID=$DBUS_SESSION_BUS_PID
    unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
    start_fcitx
    typed_at_the_menu "$(printf 'key %s\n' に ほ ん)" type:nihon Return
}

# A Compose table of the user's own, through XCOMPOSEFILE or ~/.XCompose.
compose_table() {
    printf '<Multi_key> <x> <x> : "%s"\n' '×' >"$1"
}

users_compose_file() {
    compose_table "$WORK/compose"
    export XCOMPOSEFILE="$WORK/compose"
    typed_at_the_menu 'key ×' "Multi_key x x"
}

users_home_compose() {
    mkdir -p "$WORK/home"
    compose_table "$WORK/home/.XCompose"
    export HOME="$WORK/home"
    unset XCOMPOSEFILE
    typed_at_the_menu 'key ×' "Multi_key x x"
}

# Without a table of the user's, the Compose key composes nothing.
no_compose_table() {
    mkdir -p "$WORK/empty-home"
    export HOME="$WORK/empty-home"
    unset XCOMPOSEFILE
    typed_at_the_menu "$(printf 'key %s\n' x x)" "Multi_key x x"
}

run_case "Japanese typed through fcitx5 and Anthy reaches the program as Shift-JIS key texts" japanese_through_fcitx
run_case "the same where fcitx5 is on the bus dbus-launch started for the display" japanese_through_fcitx_on_the_display_bus
run_case "a Compose table named by XCOMPOSEFILE is read" users_compose_file
run_case "a ~/.XCompose is read" users_home_compose
run_case "without a table of the user's the Compose key composes nothing" no_compose_table
finish
