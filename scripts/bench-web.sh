#!/usr/bin/env bash
# The page's figures, from three runs in each browser of the browser test's
# figures (tests/web, `figures`): vexa.html's size and the module gzipped,
# navigation to ready from vexa.html over file:// and from the site folder
# on 127.0.0.1, start to the menu's first frame, and the time the page takes
# idle at the menu; medians. With --check, a missed target is exit status 1.
# A browser that cannot run (tests/web/run.sh says why) is told as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
check=${1:-}
cmake --preset default > /dev/null
cmake --build --preset default --target vexa > /dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
missed=0
figure() {  # name, label, unit, target
  local median
  median=$(awk -v n="$1" '$1 == "figure" && $2 == n { print $3 }' "$out" | sort -n | sed -n 2p)
  [ -n "$median" ] || return 0
  if [ -z "$4" ]; then
    printf "%-62s %8s %-3s\n" "$2" "$median" "$3"
  elif awk -v m="$median" -v t="$4" 'BEGIN { exit !(m <= t) }'; then
    printf "%-62s %8s %-3s up to %s\n" "$2" "$median" "$3" "$4"
  else
    printf "%-62s %8s %-3s MISSED, not up to %s\n" "$2" "$median" "$3" "$4"
    missed=1
  fi
}
ran=""
for browser in chromium firefox webkit; do
  skipped=""
  for _ in 1 2 3; do
    rc=0
    tests/web/run.sh "$browser" "$PWD" "$PWD/build/default/vexa" figures >> "$out" 2>&1 || rc=$?
    if [ $rc -eq 77 ]; then skipped=yes; break; fi
    [ $rc -eq 0 ] || { cat "$out"; echo "the browser test's figures failed in $browser"; exit 1; }
  done
  if [ -n "$skipped" ]; then echo "page in $browser: $(grep skipped "$out" | tail -n 1)"; else ran="$ran $browser"; fi
done
[ -n "$ran" ] || exit 0
echo
figure single_file_kb "page: vexa.html, the page as one file" KB ""
figure module_gzip_kb "page: module gzipped (vexa.wasm + vexa.js)" KB 400
for browser in $ran; do
  figure "${browser}_file_ready_ms" "page in $browser: vexa.html over file://, navigation to ready" ms 300
  figure "${browser}_http_ready_ms" "page in $browser: the site on 127.0.0.1, navigation to ready" ms 300
  figure "${browser}_file_first_frame_ms" "page in $browser: start to the menu's first frame" ms 100
  figure "${browser}_file_idle_main_thread_percent" "page in $browser: idle at the menu, main thread" % 0.5
  figure "${browser}_file_idle_program_percent" "page in $browser: idle at the menu, the program's time" % 0.5
done
[ -n "$check" ] && exit $missed
exit 0
