#!/usr/bin/env bash
# The window's figures, measured from outside as a user meets them, in an X
# server of its own with a window manager (as the window tests run): exec to
# the first picture that is not all black, pointer move to changed picture,
# the whole process's processor time and voluntary context switches while it
# waits at the menu and during a count, and its peak resident memory. Each
# figure is the median of RUNS runs (3 unless set); the idle span is 10 s a
# run, half the 20 s the figure was first taken over, to keep the bench short.
# Then the first picture beside DOSBox's banner and beside a bare Xlib client
# that maps a window and draws (bench/xlib_floor.c), the three taken in turn
# FIRST_RUNS times (15 unless set): the ratios of their medians.
#
#   scripts/bench-window.sh PROBE FLOOR [--check]
#
# PROBE is bench/window_probe.c built, FLOOR bench/xlib_floor.c (scripts/bench.sh
# builds both). With --check a figure whose median misses its target by more
# than the noise (the median absolute deviation of its runs) is exit status 1.
# VEXA names the binary (default build/default/vexa).
source "$(dirname "$0")/../tests/desktop/lib.sh"
PROBE=$(realpath "$1")
FLOOR=$(realpath "$2")
own_display "$@"
check="${3:-}"
RUNS=${RUNS:-3}
FIRST_RUNS=${FIRST_RUNS:-15}
IDLE_SECONDS=10
COUNT_SECONDS=5
# A pass this long makes the switch's count last about 10 s, still running
# when the measure ends, its percentage changing some ten times a second.
COUNT_PASS_US=1000

for run in $(seq "$RUNS"); do
    "$PROBE" menu "$IDLE_SECONDS" "$VEXA" --drive "A=$(scratch_disk)" 'A:\ZORVIK' >>"$WORK/menu.txt" ||
        die "the menu's run $run failed"
    "$PROBE" count "$COUNT_SECONDS" "$VEXA" --drive "A=$(scratch_disk)" --pass-us "$COUNT_PASS_US" 'A:\ZORVIK' \
        >>"$WORK/count.txt" || die "the count's run $run failed"
done

# stats NAME: the median of that figure over all runs and its median absolute
# deviation, the noise of this machine for it.
stats() {
    awk -v name="$1" '$1 == name { print $2 }' "$WORK/menu.txt" "$WORK/count.txt" | sort -g | awk '
        function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
        { v[NR] = $1 }
        END {
            if (NR == 0) exit 1
            m = median(v, NR)
            for (i = 1; i <= NR; ++i) {
                x = v[i] > m ? v[i] - m : m - v[i]
                for (j = i; j > 1 && d[j - 1] > x; --j) d[j] = d[j - 1]
                d[j] = x
            }
            print m, median(d, NR)
        }'
}

missed=0
# figure NAME LABEL UNIT SCALE TARGET [open]: one line of the table; an empty
# TARGET is a figure without one; an open target, not met yet, is told when
# missed but does not fail the check. Missed when the median is over the target by more
# than the noise.
figure() {
    local name=$1 label=$2 unit=$3 scale=$4 target=$5 open=${6:-} value noise
    read -r value noise < <(stats "$name") || die "no figure $name was measured"
    read -r value noise < <(awk -v v="$value" -v n="$noise" -v s="$scale" '
        function show(x) { return sprintf(x >= 100 ? "%.0f" : "%.3g", x) }
        BEGIN { print show(v * s), show(n * s) }')
    if [ -z "$target" ]; then
        printf "%-38s %9s %-4s %-9s\n" "$label" "$value" "$unit" "± $noise"
    elif awk -v v="$value" -v n="$noise" -v t="$target" 'BEGIN { exit !(v <= t + n) }'; then
        printf "%-38s %9s %-4s %-9s up to %s\n" "$label" "$value" "$unit" "± $noise" "$target"
    else
        printf "%-38s %9s %-4s %-9s MISSED, not up to %s%s\n" "$label" "$value" "$unit" "± $noise" "$target" \
            "${open:+ (an open target)}"
        [ -n "$open" ] || missed=1
    fi
}

echo
printf "%-38s %9s %-4s %-9s %s\n" "window (Xvfb, openbox; median of $RUNS)" "figure" "" "noise" "target"
figure first_picture_ms "exec to the first picture" ms 1 60
figure latency_median_ms "pointer move to picture, median" ms 1 5
figure latency_p90_ms "pointer move to picture, 90th pct" ms 1 17
figure idle_cpu_percent "idle at the menu, processor" "%" 1 0.05
figure idle_switches_per_s "idle at the menu, wakeups" "/s" 1 1
figure count_cpu_percent "during a count, processor" "%" 1 10
figure count_switches_per_s "during a count, wakeups" "/s" 1 ""
figure peak_rss_kib "peak resident memory, at the menu" MiB "$(awk 'BEGIN { print 1 / 1024 }')" 30

# The first picture beside two others in the same X server, taken in turn:
# DOSBox with its own settings (written into a home of its own) showing its
# banner, and the floor under any window.
mkdir -p "$WORK/dosbox-home"
for run in $(seq "$FIRST_RUNS"); do
    printf 'vexa %s\n' "$("$PROBE" first "$VEXA" --drive "A=$(scratch_disk)" 'A:\ZORVIK' | awk '{ print $2 }')"
    printf 'dosbox %s\n' "$(HOME="$WORK/dosbox-home" "$PROBE" first dosbox 2>/dev/null | awk '{ print $2 }')"
    printf 'floor %s\n' "$("$PROBE" first "$FLOOR" | awk '{ print $2 }')"
done >"$WORK/first.txt"
# beside NAME OTHER LABEL TARGET: the ratio of the medians, against TARGET.
beside() {
    sort -k1,1 -k2,2g "$WORK/first.txt" | awk -v a="$1" -v b="$2" -v label="$3" -v t="$4" '
        function median(v, n) { return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
        $2 == "" { bad = 1 }
        $1 == a { x[++n] = $2 } $1 == b { y[++m] = $2 }
        END {
            if (bad || n == 0 || m == 0) { print "no first picture from one of " a " and " b; exit 1 }
            r = median(x, n) / median(y, m)
            printf "%-38s %8.2f x  %.1f ms and %.1f ms  %s\n", label, r, median(x, n), median(y, m),
                r <= t ? "up to " t " x" : "MISSED, not up to " t " x"
            exit r > t }'
}
echo
beside vexa dosbox "first picture beside DOSBox's banner" 0.75 || missed=1
beside vexa floor "first picture beside the bare Xlib client" 1.3 || missed=1
[ -n "$check" ] && [ "$missed" -ne 0 ] && exit 1
exit 0
