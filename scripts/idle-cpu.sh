#!/usr/bin/env bash
# The window's processor use while the program waits at its menu: the share of
# one core that the whole process takes over 10 s, in an X server of its own.
# Fails above 1%. VEXA names the binary (default build/default/vexa).
source "$(dirname "$0")/../tests/desktop/lib.sh"
own_display "$@"

SECONDS_MEASURED=10
LIMIT=1.0

# Processor time of all the process's threads so far, in nanoseconds.
cpu_ns() {
    if [ -r "/proc/$1/schedstat" ]; then
        cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'
    else  # clock ticks: coarser, but there everywhere
        awk -v hz="$(getconf CLK_TCK)" '{ printf "%d\n", ($14 + $15) * 1e9 / hz }' "/proc/$1/stat"
    fi
}

headless_shot "$WORK/menu.png" "move 305 128\npoll"
start_vexa --drive "A=$(scratch_disk)" 'A:\ZORVIK'
layout 1280 800
point_at 305 128
wait_for_screen "$WORK/menu.png" 305 128 10
sleep 1  # past the last event, into the idle polls

before=$(cpu_ns "$VEXA_PID")
sleep "$SECONDS_MEASURED"
after=$(cpu_ns "$VEXA_PID")
kill -0 "$VEXA_PID" 2>/dev/null || die "vexa ended during the measurement"
stop_vexa

share=$(awk -v ns=$((after - before)) -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.2f", ns / (s * 1e7) }')
echo "idle at the menu: ${share}% of one core over ${SECONDS_MEASURED} s (limit ${LIMIT}%)"
awk -v a="$share" -v b="$LIMIT" 'BEGIN { exit !(a <= b) }' || die "the idle window uses more than ${LIMIT}% of a core"
