#!/usr/bin/env bash
# The page's figures, from three runs of the browser test (tests/web): the
# module gzipped, navigation to ready on 127.0.0.1, start to the menu's first
# frame, and the page's main-thread time idle at the menu; medians. With
# --check, a missed target is exit status 1. Skipped where the browser's
# build or chromium cannot run (tests/web/run.sh says why).
set -euo pipefail
cd "$(dirname "$0")/.."
check=${1:-}
cmake --preset default > /dev/null
cmake --build --preset default --target vexa > /dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for _ in 1 2 3; do
  rc=0
  tests/web/run.sh browser "$PWD" "$PWD/build/default/vexa" >> "$out" 2>&1 || rc=$?
  if [ $rc -eq 77 ]; then grep skipped "$out"; exit 0; fi
  [ $rc -eq 0 ] || { cat "$out"; echo "the browser test failed"; exit 1; }
done
echo
missed=0
figure() {  # name, label, unit, target
  local median
  median=$(awk -v n="$1" '$1 == "figure" && $2 == n { print $3 }' "$out" | sort -n | sed -n 2p)
  if awk -v m="$median" -v t="$4" 'BEGIN { exit !(m <= t) }'; then
    printf "%-40s %8s %-3s up to %s\n" "$2" "$median" "$3" "$4"
  else
    printf "%-40s %8s %-3s MISSED, not up to %s\n" "$2" "$median" "$3" "$4"
    missed=1
  fi
}
figure module_gzip_kb "page: module gzipped (vexa.wasm + vexa.js)" KB 500
figure ready_ms "page: navigation to ready" ms 1000
figure first_frame_ms "page: start to the menu's first frame" ms 300
figure idle_main_thread_percent "page: idle at the menu, main thread" % 2
[ -n "$check" ] && exit $missed
exit 0
