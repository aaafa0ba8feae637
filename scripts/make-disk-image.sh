#!/usr/bin/env bash
# Builds an Anex86 hard-disk image (.HDI) from a host folder: 512-byte
# sectors, 17 a track, 8 heads; an IPL sector, a PC-98 partition table, one
# FAT16 partition of 1024-byte sectors from cylinder 1. Made by vexa's own
# image tool (`vexa image new hdi`, then mkdir and put; $VEXA, else the
# checkout's build/default/vexa, else vexa on the PATH), 5 MiB; with
# $CYLINDERS set (the partition's length), or where no vexa is found, by
# mkfs.fat and mtools.
# With fat32, the partition is FAT32 (system id 0x61) of 512-byte sectors
# and 500 cylinders instead, as small as mtools still takes for FAT32.
#   scripts/make-disk-image.sh DIR OUT.hdi [fat32]
set -euo pipefail
[ $# -eq 2 ] || [ $# -eq 3 ] && [ "${3:-fat32}" = fat32 ] || { echo "usage: $0 DIR OUT.hdi [fat32]" >&2; exit 2; }
dir=$1 out=$2 fat=${3:-fat16}
vexa=${VEXA:-}
[ -n "$vexa" ] || [ ! -x "$(dirname "$0")/../build/default/vexa" ] || vexa=$(dirname "$0")/../build/default/vexa
[ -n "$vexa" ] || vexa=$(command -v vexa || true)
if [ "$fat" = fat16 ] && [ -z "${CYLINDERS:-}" ] && [ -n "$vexa" ]; then
  # The tool refuses to overwrite a file; a rerun makes the image anew.
  rm -f "$out"
  "$vexa" image new hdi "$out" 5
  (cd "$dir" && find . -mindepth 1 -type d | sort) | while read -r d; do "$vexa" image mkdir "$out" "${d#./}"; done
  (cd "$dir" && find . -type f | sort) | while read -r f; do "$vexa" image put "$dir/${f#./}" "$out" "${f#./}"; done
  exit 0
fi

command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null ||
  { echo "$0: needs mkfs.fat (dosfstools) and mcopy (mtools)" >&2; exit 1; }

sector=512 sectors=17 heads=8
cylinder=$((sector * sectors * heads))
part_cylinders=${CYLINDERS:-64} cylinders=$((${CYLINDERS:-64} + 2)) system='\xa1'
[ "$fat" = fat32 ] && part_cylinders=500 cylinders=502 system='\xe1'
disk_bytes=$((cylinder * cylinders))

# Little-endian integers as bytes.
le() { local v=$1 n=$2 i; for ((i = 0; i < n; i++)); do printf "\\x$(printf %02x $(((v >> (8 * i)) & 255)))"; done; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s $((cylinder * part_cylinders)) "$work/part"
if [ "$fat" = fat32 ]; then
  mkfs.fat -F 32 -S 512 -s 1 -R 32 -f 2 -M 0xF8 -a --invariant "$work/part" >/dev/null
else
  mkfs.fat -F 16 -S 1024 -s 1 -R 1 -f 2 -r 512 -M 0xF8 -a --invariant "$work/part" >/dev/null
fi
export MTOOLS_SKIP_CHECK=1
for entry in "$dir"/*; do mcopy -s -i "$work/part" "$entry" ::/; done

{
  # The Anex86 header: 0, type, header size, data size, sector size, sectors, heads, cylinders.
  le 0 4; le 0 4; le 4096 4; le "$disk_bytes" 4; le $sector 4; le $sectors 4; le $heads 4; le $cylinders 4
  head -c $((4096 - 32)) /dev/zero
  # Sector 0: the IPL, known by "IPL1" at byte 4.
  printf '\xeb\x0a\x90\x90IPL1'; head -c $((510 - 8)) /dev/zero; printf '\x55\xaa'
  # Sector 1: the partition table; one active FAT16 entry from cylinder 1.
  printf "\\xa0$system\\x00\\x00"; le 0 4; le 0 1; le 0 1; le 1 2; le 0 1; le 0 1; le $part_cylinders 2
  printf 'MS-DOS          '; head -c $((512 - 32)) /dev/zero
  head -c $((cylinder - 2 * sector)) /dev/zero
  cat "$work/part"
  head -c $((cylinder * (cylinders - 1 - part_cylinders))) /dev/zero
} > "$out"
