#!/usr/bin/env bash
# Builds vexa and runs it in a window on a scratch copy of the demo disk, so
# that the repository's own files never change. With --image first, the demo
# disk is a PC-98 hard-disk image (.HDI) built from it with vexa's image tool
# instead of a folder. The scratch copy is removed when vexa ends, unless
# --keep comes first (before --image). With --web first, it builds the browser's page
# instead (Debian's Emscripten) and serves its site folder, build/web/site (the
# page's files and nothing of the build), on 127.0.0.1, printing the address;
# the page's own demo disk is the same image, and build/web/vexa.html is the
# same page as one file. Extra arguments go to vexa (with --web: the port,
# 8098 by default).
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--web" ]; then
  scripts/install-deps.sh emscripten node-acorn python3
  cmake --preset web >/dev/null
  cmake --build --preset web
  port=${2:-8098}
  echo "The page: http://127.0.0.1:$port/ (as one file to open from the disk: $PWD/build/web/vexa.html)"
  exec python3 -m http.server --bind 127.0.0.1 --directory build/web/site "$port"
fi
keep=0 image=0
if [ "${1:-}" = "--keep" ]; then keep=1; shift; fi
if [ "${1:-}" = "--image" ]; then image=1; shift; fi
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vexa
disk=$(mktemp -d "${TMPDIR:-/tmp}/vexa-demo.XXXXXX")
scratch=$disk
[ $keep = 1 ] || trap 'rm -rf "$scratch"' EXIT
if [ $image = 1 ]; then
  scripts/make-disk-image.sh examples/disk "$disk/demo.hdi"
  disk="$disk/demo.hdi"
else
  cp -r examples/disk/. "$disk/"
fi
echo "Demo disk: $disk$([ $keep = 1 ] && echo " (kept)" || echo " (removed when vexa ends)")"
status=0
build/default/vexa --drive "A=$disk" "$@" 'A:\ZORVIK' || status=$?
exit $status
