#!/usr/bin/env bash
# Measures vexa: the drawing benchmarks (as ratios to a memset of the whole
# graphics plane, Google Benchmark), then whole headless processes with
# hyperfine: from the start to the main menu's first poll, and a whole tour
# (startup, the viewer with 100 scrolls, the Windows switch, the farewell
# screen); then the window's figures under Xvfb (scripts/bench-window.sh).
# With --check, a missed target is exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
check=""
[ "${1:-}" = "--check" ] && check="--check"
scripts/install-deps.sh hyperfine
cmake --preset default > /dev/null
cmake --build --preset default --target vexa vexa_bench > /dev/null

status=0
# The host's other work only ever slows a run down: a drawing target counts as
# missed when a second run misses it too.
build/default/bench/vexa_bench $check || build/default/bench/vexa_bench $check || status=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r examples/disk "$work/disk"
# A live file longer than the viewer holds, so that every scroll redraws;
# the prepared one alike, as the switch copies it over the live one.
for n in $(seq 120); do printf '%s\r\n' "SET PATH$n=A:\\DOS;A:\\WINDOWS;A:\\UTIL"; done > "$work/disk/AUTOEXEC.BAT"
cp "$work/disk/AUTOEXEC.BAT" "$work/disk/SETUP/AUTOEXEC.WIN"
: > "$work/menu.txt"  # no input: the run ends at the menu's first poll (status 3)
{
  echo "key 3"; echo "poll"
  for i in $(seq 50); do echo "key 2"; echo "poll"; echo "key 8"; echo "poll"; done
  echo "key esc"; echo "poll"; echo "key 1"; echo "poll"; echo "key x"; echo "poll"
} > "$work/tour.txt"
vexa="$PWD/build/default/vexa --headless --drive A=$work/disk"
measure() {  # name, csv, hyperfine options and command
  local name="$1" csv="$2"
  shift 2
  hyperfine --shell=none --warmup 5 --runs 60 --style basic --export-csv "$csv" --command-name "$name" "$@"
}
# Each run once first: the menu's ends at its first poll, the tour at its farewell.
rc=0; $vexa --input "$work/menu.txt" 'A:\ZORVIK' 2> /dev/null || rc=$?
[ "$rc" -eq 3 ] || { echo "the run to the menu ended with status $rc, not 3"; exit 1; }
$vexa --input "$work/tour.txt" 'A:\ZORVIK' || { echo "the tour did not end with status 0"; exit 1; }
# Medians of whole processes against their targets; 1 when one is missed.
processes() {
  # hyperfine splits the command as a shell would: the quotes keep the backslash.
  measure "start to menu" "$work/menu.csv" --ignore-failure "$vexa --input $work/menu.txt 'A:\ZORVIK'" || return 1
  measure "whole tour" "$work/tour.csv" "$vexa --input $work/tour.txt 'A:\ZORVIK'" || return 1
  # command,mean,stddev,median,user,system,min,max (seconds)
  local missed=0 name stddev median target ms noise
  echo
  printf "%-16s %10s %9s  %s\n" "" "median" "noise" "target"
  # Missed when the median is over the target by more than the runs' spread.
  while IFS=, read -r name _ stddev median _; do
    case "$name" in
      "start to menu") target=8 ;;
      "whole tour") target=60 ;;
      *) continue ;;
    esac
    ms=$(awk -v s="$median" 'BEGIN { printf "%.1f", s * 1000 }')
    noise=$(awk -v s="$stddev" 'BEGIN { printf "%.1f", s * 1000 }')
    if awk -v ms="$ms" -v n="$noise" -v t="$target" 'BEGIN { exit !(ms < t + n) }'; then
      printf "%-16s %7s ms  ± %4s ms  under %d ms\n" "$name" "$ms" "$noise" "$target"
    else
      printf "%-16s %7s ms  ± %4s ms  MISSED, not under %d ms\n" "$name" "$ms" "$noise" "$target"
      missed=1
    fi
  done < <(cat "$work/menu.csv" "$work/tour.csv")
  return $missed
}
# As for the drawing: missed only when a second measurement misses too.
if ! processes && ! processes && [ -n "$check" ]; then status=1; fi

cc -O2 -Wall -Wextra bench/window_probe.c -o "$work/window_probe" -lX11 -lXext -lXtst
if ! scripts/bench-window.sh "$work/window_probe" $check; then
  echo "measuring the window again"
  scripts/bench-window.sh "$work/window_probe" $check || status=1
fi
exit $status
