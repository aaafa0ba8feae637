#!/usr/bin/env bash
# Builds vexa and runs it in a window on a scratch copy of the demo disk, so
# that the repository's own files never change. With --image first, the demo
# disk is a PC-98 hard-disk image (.HDI) built from it with mkfs.fat and
# mtools instead of a folder. Extra arguments go to vexa.
set -euo pipefail
cd "$(dirname "$0")"
image=0
if [ "${1:-}" = "--image" ]; then image=1; shift; fi
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vexa
disk=$(mktemp -d "${TMPDIR:-/tmp}/vexa-demo.XXXXXX")
if [ $image = 1 ]; then
  scripts/make-disk-image.sh examples/disk "$disk/demo.hdi"
  disk="$disk/demo.hdi"
else
  cp -r examples/disk/. "$disk/"
fi
echo "Demo disk: $disk"
exec build/default/vexa --drive "A=$disk" "$@" 'A:\ZORVIK'
