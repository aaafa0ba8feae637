#!/usr/bin/env bash
# Makes the README's pictures of each screen from headless runs on the demo disk.
set -euo pipefail
cd "$(dirname "$0")/.."
vexa=build/default/vexa
[ -x "$vexa" ] || { cmake --preset default >/dev/null && cmake --build --preset default --target vexa; }
out=docs
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # disk-setup script-lines...; $language, when set, picks the texts
  rm -rf "$work/disk" && cp -r examples/disk "$work/disk"
  eval "$1"
  shift
  printf '%s\n' "$@" > "$work/input"
  "$vexa" --headless ${language:+--language "$language"} --drive "A=$work/disk" --input "$work/input" 'A:\ZORVIK' ||
    true
}

"$vexa" --headless --dump-at-end "$work/banner" >/dev/null && cp "$work/banner.png" "$out/banner.png"
run : "shot $out/menu.png" quit
run : "key 3" poll "shot $out/viewer.png" quit
run : "key 1" poll "shot $out/farewell.png" quit
run 'sed -i "s/AUTOEXEC.WIN/MISSING.WIN/" "$work/disk/ZORVIK/vexa.ini"' "key 1" poll "shot $out/switch-failed.png" quit
language=en run : "shot $out/menu-en.png" quit
# The page in Debian's chromium at 1366 x 768, vexa.html opened from the disk,
# from the browser test: at the demo disk's menu, and when a switch's copy fails.
if VEXA_PAGE_PICTURES="$PWD/$out" tests/web/run.sh chromium "$PWD" "$PWD/$vexa" > /dev/null; then
  echo "the page: $out/page.png, $out/page-failed.png"
else
  echo "no pictures of the page (tests/web/run.sh chromium failed or was skipped)"
fi
echo "pictures in $out/"
