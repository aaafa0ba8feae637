#!/usr/bin/env bash
# The browser's build under test: builds it (`cmake --preset web`, one build
# at a time), then runs one of its tests: the node build beside the native
# one, or the page in one browser (browser_test.mjs; `browser` is chromium).
# Exit status 77 (skipped) where Debian's emscripten, node, that browser or
# npm's puppeteer-core is missing; .ci/run installs them all. With
# `figures`, a browser's run measures the page's figures alone (the bench).
#   tests/web/run.sh node|chromium|firefox|webkit|browser SOURCE_DIR NATIVE_VEXA [figures]
set -euo pipefail
kind=$1 source=$2 native=$3
[ "$kind" = browser ] && kind=chromium
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
command -v em++ >/dev/null || skip "no emscripten (apt-get install emscripten node-acorn)"
command -v node >/dev/null || skip "no node"
case $kind in
  node) ;;
  chromium) [ -x /usr/lib/chromium/chromium ] || command -v chromium >/dev/null || skip "no chromium (apt-get install chromium)" ;;
  firefox) command -v firefox-esr >/dev/null || skip "no firefox (apt-get install firefox-esr)" ;;
  webkit)
    command -v WebKitWebDriver >/dev/null && compgen -G "/usr/lib/*/webkit2gtk-4.1/MiniBrowser" >/dev/null ||
      skip "no WebKitGTK driver or MiniBrowser (apt-get install webkit2gtk-driver libwebkit2gtk-4.1-0)"
    command -v xvfb-run >/dev/null || skip "no xvfb-run (apt-get install xvfb)" ;;
  *) echo "usage: $0 node|chromium|firefox|webkit|browser SOURCE_DIR NATIVE_VEXA" >&2; exit 2 ;;
esac
if [ "$kind" != node ]; then
  [ -d "$here/node_modules/puppeteer-core" ] || skip "no puppeteer-core (npm ci --prefix tests/web)"
  command -v fsck.fat >/dev/null && command -v mtype >/dev/null || skip "no fsck.fat or mtools"
fi
mkdir -p "$source/build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd "$source" && flock build/web.lock sh -c 'cmake --preset web && cmake --build --preset web') > "$log" 2>&1; then
  cat "$log"
  echo "the web build failed"
  exit 1
fi
web=$source/build/web
if [ "$kind" = node ]; then
  # The browser's build keeps the walls between the sides as the native one does.
  python3 "$source/tests/walls/check_walls.py" sides "$source" "$web"
  python3 "$source/tests/walls/check_walls.py" portable "$source" "$web"
  exec node "$here/node_tours.mjs" "$native" "$web/vexa-node.js" "$source"
fi
exec node "$here/browser_test.mjs" "$kind" "$web" "$native" "$source" "${4:-}"
