#!/usr/bin/env bash
# Builds vexa and runs it in a window on a scratch copy of the demo disk, so
# that the repository's own files never change. Extra arguments go to vexa.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vexa
disk=$(mktemp -d "${TMPDIR:-/tmp}/vexa-demo.XXXXXX")
cp -r examples/disk/. "$disk/"
echo "Demo disk: $disk"
exec build/default/vexa --drive "A=$disk" "$@" 'A:\ZORVIK'
