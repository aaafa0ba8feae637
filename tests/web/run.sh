#!/usr/bin/env bash
# The browser's build under test: builds it (`cmake --preset web`, one build
# at a time), then runs one of its tests. Exit status 77 (skipped) where
# Debian's emscripten, node, chromium or npm's puppeteer-core is missing;
# .ci/run installs them all.
#   tests/web/run.sh node|browser SOURCE_DIR NATIVE_VEXA
set -euo pipefail
kind=$1 source=$2 native=$3
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
command -v em++ >/dev/null || skip "no emscripten (apt-get install emscripten node-acorn)"
command -v node >/dev/null || skip "no node"
if [ "$kind" = browser ]; then
  [ -x /usr/lib/chromium/chromium ] || command -v chromium >/dev/null || skip "no chromium (apt-get install chromium)"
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
case $kind in
  node)
    # The browser's build keeps the walls between the sides as the native one does.
    python3 "$source/tests/walls/check_walls.py" sides "$source" "$web"
    python3 "$source/tests/walls/check_walls.py" portable "$source" "$web"
    exec node "$here/node_tours.mjs" "$native" "$web/vexa-node.js" "$source" ;;
  browser) exec node "$here/browser_test.mjs" "$web" "$native" "$source" ;;
esac
