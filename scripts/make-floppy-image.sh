#!/usr/bin/env bash
# Builds a PC-98 2HD floppy image from a host folder with mkfs.fat and
# mtools (1024-byte sectors, 8 a track, 2 heads, 77 cylinders), in one of
# the common containers: an Anex86 FDI, a Virtual98 FDD (sectors of one
# byte repeated kept as that byte only) or a T98-Next NFD r0.
#   scripts/make-floppy-image.sh DIR fdi|fdd|nfd OUT
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 DIR fdi|fdd|nfd OUT" >&2; exit 2; }
dir=$1 format=$2 out=$3
case "$format" in fdi | fdd | nfd) ;; *) echo "$0: no such format: $format" >&2; exit 2 ;; esac
command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v python3 >/dev/null ||
  { echo "$0: needs mkfs.fat (dosfstools), mcopy (mtools) and python3" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 1261568 "$work/vol"
mkfs.fat -F 12 -S 1024 -s 1 -f 2 -r 192 -R 1 -M 0xFE -g 2/8 -a --invariant "$work/vol" >/dev/null
export MTOOLS_SKIP_CHECK=1
for entry in "$dir"/*; do mcopy -s -i "$work/vol" "$entry" ::/; done

python3 - "$work/vol" "$format" "$out" <<'EOF'
import struct, sys
vol, fmt, out = open(sys.argv[1], "rb").read(), sys.argv[2], sys.argv[3]
sectors = [vol[i * 1024:(i + 1) * 1024] for i in range(1232)]
if fmt == "fdi":
    data = struct.pack("<8I", 0, 0x90, 4096, len(vol), 1024, 8, 2, 77).ljust(4096, b"\0") + vol
elif fmt == "fdd":
    # "VFD1.00", a map of 160 x 26 IDs of 12 bytes from 0xDC; the data after 0xC3FC.
    h = bytearray(0xC3FC)
    h[0:8] = b"VFD1.00\0"
    h[0xDC:0xC3DC] = b"\xff" * (0xC3DC - 0xDC)
    body = bytearray()
    for t in range(154):
        for r in range(1, 9):
            s = sectors[t * 8 + r - 1]
            e = 0xDC + 12 * (t * 26 + r - 1)
            if s == bytes([s[0]]) * 1024 and s[0] != 0xFF:
                h[e:e + 12] = bytes([t // 2, t % 2, r, 3, s[0], 0, 1, 1]) + b"\xff" * 4
            else:
                h[e:e + 12] = bytes([t // 2, t % 2, r, 3, 0xFF, 0, 1, 1]) + struct.pack("<I", 0xC3FC + len(body))
                body += s
    data = bytes(h) + bytes(body)
else:
    # "T98FDDIMAGE.R0", a table of 163 x 26 sector IDs of 16 bytes from 0x120; the data in ID order.
    size = 0x120 + 163 * 26 * 16 + 16
    h = bytearray(size)
    h[0:15] = b"T98FDDIMAGE.R0\0"
    struct.pack_into("<IBB", h, 0x110, size, 0, 2)
    for e in range(0x120, 0x120 + 163 * 26 * 16, 16):
        h[e] = 0xFF
    for t in range(154):
        for r in range(1, 9):
            e = 0x120 + 16 * (t * 26 + r - 1)
            h[e:e + 11] = bytes([t // 2, t % 2, r, 3, 1, 0, 0, 0, 0, 0, 0x90])
    data = bytes(h) + vol
open(out, "wb").write(data)
EOF
