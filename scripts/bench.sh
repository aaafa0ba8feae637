#!/usr/bin/env bash
# Measures vexa: the drawing benchmarks (as ratios to a memset of the whole
# graphics plane, Google Benchmark), the shared objects a headless run maps,
# then whole headless processes with hyperfine: from the start to the main
# menu's first poll (also as a ratio to a bare C process that reads the same
# two data files, bench/bare_start.c), and a whole tour
# (startup, the viewer with 100 scrolls, the Windows switch, the farewell
# screen); the start to the menu on a disk image (.HDI) beside the same on a
# folder, and on an FDD and an NFD floppy beside the same on an FDI, and a
# switch on a FAT32 partition beside the same on FAT16, as ratios; image
# convert of a 2HD floppy and of a 512 MiB hard disk beside `cp` of the file;
# a switch run in a drive whose root holds 300,000 entries; a 512 MiB switch copy as a ratio to `cp` followed by `sync`; an
# 8 MiB switch inside an HDI beside mtools' `mcopy -o` and one fsync, and a
# switch in an HDI folder of 65,000 entries beside the same tree in a folder,
# and the same with the data files themselves behind the 65,000; image info
# beside minfo and mdir; the switch and a 1 KiB put on an 8 GiB FAT32 volume
# beside mcopy -o and one fsync, with what each reads and holds; each pair
# taken in turn; the image tool's commands beside mtools
# (scripts/bench-image-tool.sh); and
# the viewer on a live file of 512 MiB without a line end, its wall time and
# peak resident memory (/usr/bin/time), and image info on crafted images (a
# looping folder, a D88 file of many disks) likewise; then the window's figures under Xvfb
# (scripts/bench-window.sh) and the browser page's (scripts/bench-web.sh). With
# --check, a missed target is exit status 1, but for the open targets, which
# are told as missed and do not fail the check until they are met.
set -euo pipefail
cd "$(dirname "$0")/.."
check=""
[ "${1:-}" = "--check" ] && check="--check"
scripts/install-deps.sh hyperfine time strace dosbox
cmake --preset default > /dev/null
cmake --build --preset default --target vexa vexa_bench > /dev/null

status=0
# The host's other work only ever slows a run down: a drawing target counts as
# missed when three runs miss it.
build/default/bench/vexa_bench $check || build/default/bench/vexa_bench $check ||
  build/default/bench/vexa_bench $check || status=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r examples/disk "$work/disk"
# A live file longer than the viewer holds, so that every scroll redraws;
# the prepared one alike, as the switch copies it over the live one.
for n in $(seq 120); do printf '%s\r\n' "SET PATH$n=A:\\DOS;A:\\WINDOWS;A:\\UTIL"; done > "$work/disk/AUTOEXEC.BAT"
cp "$work/disk/AUTOEXEC.BAT" "$work/disk/SETUP/AUTOEXEC.WIN"
: > "$work/menu.txt"  # no input: the run ends at the menu's first poll (status 3)
{
  echo "key 3"; echo "poll"
  for i in $(seq 50); do echo "key 2"; echo "poll"; echo "key 8"; echo "poll"; done
  echo "key esc"; echo "poll"; echo "key 1"; echo "poll"; echo "key x"; echo "poll"
} > "$work/tour.txt"
vexa="$PWD/build/default/vexa --headless --drive A=$work/disk"
measure() {  # name, csv, hyperfine options and command
  local name="$1" csv="$2"
  shift 2
  hyperfine --shell=none --warmup 5 --runs 60 --style basic --export-csv "$csv" --command-name "$name" "$@"
}
# Each run once first: the menu's ends at its first poll, the tour at its farewell.
rc=0; $vexa --input "$work/menu.txt" 'A:\ZORVIK' 2> /dev/null || rc=$?
[ "$rc" -eq 3 ] || { echo "the run to the menu ended with status $rc, not 3"; exit 1; }
$vexa --input "$work/tour.txt" 'A:\ZORVIK' || { echo "the tour did not end with status 0"; exit 1; }
# The same disk as a PC-98 hard-disk image, for the start on an image.
scripts/make-disk-image.sh "$work/disk" "$work/disk.hdi"
onImage="$PWD/build/default/vexa --headless --drive A=$work/disk.hdi"
rc=0; $onImage --input "$work/menu.txt" 'A:\ZORVIK' 2> /dev/null || rc=$?
[ "$rc" -eq 3 ] || { echo "the run to the menu on the image ended with status $rc, not 3"; exit 1; }
# The same files on a floppy in three containers: the start on an FDD and an
# NFD, whose sectors are found through their maps, beside the same on an FDI.
for f in fdi fdd nfd; do
  scripts/make-floppy-image.sh "$work/disk" $f "$work/disk.$f"
  rc=0; build/default/vexa --headless --drive "A=$work/disk.$f" --input "$work/menu.txt" 'A:\ZORVIK' 2> /dev/null || rc=$?
  [ "$rc" -eq 3 ] || { echo "the run to the menu on the $f image ended with status $rc, not 3"; exit 1; }
done
onFloppy="$PWD/build/default/vexa --headless --input $work/menu.txt --drive A=$work/disk"
# The switch on a FAT32 partition beside the same on a FAT16 one, same files.
scripts/make-disk-image.sh "$work/disk" "$work/fat16.hdi"
scripts/make-disk-image.sh "$work/disk" "$work/fat32.hdi" fat32
printf 'key 1\npoll\nkey x\npoll\n' > "$work/switch.txt"
for f in fat16 fat32; do
  build/default/vexa --headless --drive "A=$work/$f.hdi" --input "$work/switch.txt" 'A:\ZORVIK' ||
    { echo "the switch on the $f image did not end with status 0"; exit 1; }
done
onFat="$PWD/build/default/vexa --headless --input $work/switch.txt --drive A=$work"
# A drive whose root holds 300,000 entries, the live file's host name in
# other case than the settings give it, so that the switch must match it
# among them all.
cp -r examples/disk "$work/huge"
mv "$work/huge/AUTOEXEC.BAT" "$work/huge/autoexec.bat"
(cd "$work/huge" && seq -f 'ENTRY%06g.TXT' 300000 | xargs touch)
printf 'key 1\npoll\nkey x\npoll\n' > "$work/switch.txt"
huge="$PWD/build/default/vexa --headless --drive A=$work/huge --input $work/switch.txt"
$huge 'A:\ZORVIK' || { echo "the switch in the huge drive did not end with status 0"; exit 1; }
# A 512 MiB prepared file, copied by the switch with its flushes, against cp
# and a sync of the same bytes.
cp -r examples/disk "$work/big"
head -c 512M /dev/urandom > "$work/big/SETUP/AUTOEXEC.WIN"
big="$PWD/build/default/vexa --headless --drive A=$work/big --input $work/switch.txt"
$big 'A:\ZORVIK' || { echo "the 512 MiB switch did not end with status 0"; exit 1; }
# Inside images: a switch of an 8 MiB prepared file in an HDI, beside mtools'
# mcopy -o of the same file into the same image and one fsync of it; and a
# switch in an HDI whose SETUP folder holds 65,000 entries, beside the same
# tree in a folder.
cp -r examples/disk "$work/eight"
head -c 8M /dev/urandom > "$work/eight/SETUP/AUTOEXEC.WIN"
CYLINDERS=480 scripts/make-disk-image.sh "$work/eight" "$work/eight.hdi"
volumeAt=$((4096 + 8 * 17 * 512))  # cylinder 1 of the image's disk
eight="build/default/vexa --headless --drive A=$work/eight.hdi --input $work/switch.txt 'A:\\ZORVIK'"
mcopyEight="mcopy -o -i $work/eight.hdi@@$volumeAt $work/eight/SETUP/AUTOEXEC.WIN ::AUTOEXEC.BAT && sync $work/eight.hdi"
export MTOOLS_SKIP_CHECK=1
bash -c "$eight" || { echo "the 8 MiB switch in the HDI did not end with status 0"; exit 1; }
cp -r examples/disk "$work/wide"
(cd "$work/wide/SETUP" && seq -f 'W%07g.TXT' 65000 | xargs touch)
scripts/make-disk-image.sh examples/disk "$work/wide.hdi"
scripts/widen-image-folder.py "$work/wide.hdi" "$volumeAt" SETUP 65000
wideImage="build/default/vexa --headless --drive A=$work/wide.hdi --input $work/switch.txt 'A:\\ZORVIK'"
wideFolder="build/default/vexa --headless --drive A=$work/wide --input $work/switch.txt 'A:\\ZORVIK'"
bash -c "$wideImage" || { echo "the switch in the wide HDI folder did not end with status 0"; exit 1; }
# The data files themselves behind 65,000 entries: ZORVIK widened first and
# the two files put in after; beside the same tree in a folder. And image
# info on it and on the demo disk's HDI beside minfo and mdir of the volume.
mkdir -p "$work/deepData/ZORVIK" "$work/deep/ZORVIK"
cp -r examples/disk/SETUP examples/disk/AUTOEXEC.BAT "$work/deepData/"
scripts/make-disk-image.sh "$work/deepData" "$work/deep.hdi"
scripts/widen-image-folder.py "$work/deep.hdi" "$volumeAt" ZORVIK 65000
for f in examples/disk/ZORVIK/*; do build/default/vexa image put "$f" "$work/deep.hdi" 'ZORVIK\' > /dev/null; done
cp -r examples/disk/SETUP examples/disk/AUTOEXEC.BAT "$work/deep/"
(cd "$work/deep/ZORVIK" && seq -f 'W%07g.TXT' 65000 | xargs touch)
cp examples/disk/ZORVIK/* "$work/deep/ZORVIK/"
deepImage="build/default/vexa --headless --drive A=$work/deep.hdi --input $work/switch.txt 'A:\\ZORVIK'"
deepFolder="build/default/vexa --headless --drive A=$work/deep --input $work/switch.txt 'A:\\ZORVIK'"
bash -c "$deepImage" || { echo "the switch with the data files behind 65,000 entries did not end with status 0"; exit 1; }
infoOf() { echo "build/default/vexa image info $1"; }
mtoolsInfoOf() { echo "minfo -i $1@@$volumeAt && mdir -i $1@@$volumeAt ::/"; }
# An 8 GiB FAT32 volume (two FATs of 8 MiB each) holding the demo files: the
# switch on it and a 1 KiB image put into it, beside mcopy -o of the same
# file and one fsync, and what each reads and holds at most.
truncate -s 8G "$work/big32.vol"
mkfs.fat -F 32 -S 512 -s 8 -f 2 -M 0xF8 --invariant "$work/big32.vol" > /dev/null
for entry in "$work/disk"/*; do mcopy -s -i "$work/big32.vol" "$entry" ::/; done
head -c 1024 /dev/urandom > "$work/one.k"
switch32="build/default/vexa --headless --drive A=$work/big32.vol --input $work/switch.txt 'A:\\ZORVIK'"
mcopySwitch32="mcopy -o -i $work/big32.vol $work/disk/SETUP/AUTOEXEC.WIN ::AUTOEXEC.BAT && sync $work/big32.vol"
put32="build/default/vexa image put $work/one.k $work/big32.vol ONE.TXT"
mcopyPut32="mcopy -o -i $work/big32.vol $work/one.k ::ONE.TXT && sync $work/big32.vol"
bash -c "$switch32" || { echo "the switch on the 8 GiB FAT32 volume did not end with status 0"; exit 1; }
# The bytes a command reads (read and pread, its loader's included) and its
# peak resident set, against 1 MiB and 6 MiB; 1 when either is missed.
footprint() {  # name, command
  local name="$1" bytes kb
  strace -f -e trace=read,pread64 -o "$work/strace" bash -c "$2" > /dev/null
  bytes=$(awk -F'= ' '$NF ~ /^[0-9]+$/ { s += $NF } END { print s + 0 }' "$work/strace")
  /usr/bin/time -f '%M' -o "$work/footprint.time" bash -c "$2" > /dev/null
  kb=$(cat "$work/footprint.time")
  awk -v n="$name" -v b="$bytes" -v kb="$kb" 'BEGIN {
    ok = b < 1048576 && kb < 6 * 1024
    printf "%-16s %7.0f KiB read, %.1f MiB peak, targets under 1 MiB and 6 MiB%s\n", n, b / 1024, kb / 1024, ok ? "" : ": MISSED"
    exit !ok }'
}
. scripts/bench-pairs.sh
images() {
  local missed=0
  echo
  alternate "8 MiB in HDI" 1.3 21 "$eight" "mcopy -o + fsync" "$mcopyEight" || missed=1
  alternate "65000 in HDI" 1.2 21 "$wideImage" "the folder" "$wideFolder" || missed=1
  alternate "65000 before data" 1.2 21 "$deepImage" "the folder" "$deepFolder" || missed=1
  alternate "info, demo HDI" 1.1 21 "$(infoOf "$work/disk.hdi")" "minfo + mdir" "$(mtoolsInfoOf "$work/disk.hdi")" || missed=1
  alternate "info, 65000" 1.1 21 "$(infoOf "$work/deep.hdi")" "minfo + mdir" "$(mtoolsInfoOf "$work/deep.hdi")" || missed=1
  alternate "switch, 8G FAT32" 1.0 21 "$switch32" "mcopy -o + fsync" "$mcopySwitch32" open || missed=1
  footprint "switch, 8G FAT32" "$switch32" || missed=1
  alternate "1 KiB put, 8G" 1.0 21 "$put32" "mcopy -o + fsync" "$mcopyPut32" open || missed=1
  footprint "1 KiB put, 8G" "$put32" || missed=1
  return $missed
}

# image convert of a 2HD floppy (an NFD into an FDI) and of a 512 MiB hard
# disk (an HDI into an NHD), each with its flush, beside a plain `cp` of the
# file, and beside `cp` and a flush of the copy (`sync FILE`).
vexa_image="build/default/vexa image"
$vexa_image new fdi "$work/floppy.fdi" > /dev/null
$vexa_image convert "$work/floppy.fdi" "$work/floppy.nfd" > /dev/null
$vexa_image new hdi "$work/disk512.hdi" 512 > /dev/null
# Bytes in every sector of the partition, as a used disk has them (cp would skip holes).
head -c 480M /dev/urandom | dd of="$work/disk512.hdi" bs=1M seek=16 conv=notrunc status=none
$vexa_image convert "$work/disk512.hdi" "$work/conv.nhd" > /dev/null ||
  { echo "the 512 MiB convert did not end with status 0"; exit 1; }
conversions() {
  local missed=0
  echo
  alternate "convert 2HD" 2 21 "rm -f $work/conv.fdi && $vexa_image convert $work/floppy.nfd $work/conv.fdi" \
    "cp" "rm -f $work/copy.nfd && cp $work/floppy.nfd $work/copy.nfd" || missed=1
  alternate "convert 2HD" 2 21 "rm -f $work/conv.fdi && $vexa_image convert $work/floppy.nfd $work/conv.fdi" \
    "cp + sync" "rm -f $work/copy.nfd && cp $work/floppy.nfd $work/copy.nfd && sync $work/copy.nfd" || true
  alternate "convert 512 MiB" 2 7 "rm -f $work/conv.nhd && $vexa_image convert $work/disk512.hdi $work/conv.nhd" \
    "cp" "rm -f $work/copy.hdi && cp $work/disk512.hdi $work/copy.hdi" || missed=1
  alternate "convert 512 MiB" 2 7 "rm -f $work/conv.nhd && $vexa_image convert $work/disk512.hdi $work/conv.nhd" \
    "cp + sync" "rm -f $work/copy.hdi && cp $work/disk512.hdi $work/copy.hdi && sync $work/copy.hdi" || true
  rm -f "$work/conv.fdi" "$work/copy.nfd" "$work/conv.nhd" "$work/copy.hdi"
  return $missed
}

# The bare process the start is measured beside.
cc -O2 -Wall -Wextra bench/bare_start.c -o "$work/bare_start"
"$work/bare_start" "$work/disk/ZORVIK" || { echo "the bare start cannot read the data files"; exit 1; }
# The shared objects a headless run maps, as the dynamic loader starts them
# (those opened later too): at most 8.
LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader" $vexa --input "$work/menu.txt" 'A:\ZORVIK' 2> /dev/null || true
objects=$(cat "$work"/loader.* | grep -c 'calling init:')
if [ "$objects" -le 8 ]; then
  printf "%-16s %7d     at most 8 (%s)\n" "shared objects" "$objects" \
    "$(cat "$work"/loader.* | awk '/calling init:/ { n = split($NF, p, "/"); printf "%s ", p[n] }')"
else
  printf "%-16s %7d     MISSED, not at most 8\n" "shared objects" "$objects"
  [ -n "$check" ] && status=1
fi
# Medians of whole processes against their targets; 1 when one is missed.
processes() {
  # hyperfine splits the command as a shell would: the quotes keep the backslash.
  # Beside the floor under it: a bare C process that reads the same two data files.
  hyperfine --shell=none --warmup 5 --runs 60 --style basic --export-csv "$work/menu.csv" --ignore-failure \
    --command-name "start to menu" "$vexa --input $work/menu.txt 'A:\ZORVIK'" \
    --command-name "bare start" "$work/bare_start $work/disk/ZORVIK" || return 1
  measure "whole tour" "$work/tour.csv" "$vexa --input $work/tour.txt 'A:\ZORVIK'" || return 1
  hyperfine --shell=none --warmup 5 --runs 60 --style basic --export-csv "$work/image.csv" --ignore-failure \
    --command-name "menu on folder" "$vexa --input $work/menu.txt 'A:\ZORVIK'" \
    --command-name "menu on HDI" "$onImage --input $work/menu.txt 'A:\ZORVIK'" || return 1
  hyperfine --shell=none --warmup 5 --runs 60 --style basic --export-csv "$work/floppy.csv" --ignore-failure \
    --command-name "menu on FDI" "$onFloppy.fdi 'A:\ZORVIK'" \
    --command-name "menu on FDD" "$onFloppy.fdd 'A:\ZORVIK'" \
    --command-name "menu on NFD" "$onFloppy.nfd 'A:\ZORVIK'" || return 1
  hyperfine --shell=none --warmup 3 --runs 30 --style basic --export-csv "$work/fat.csv" \
    --command-name "switch on FAT16" "$onFat/fat16.hdi 'A:\ZORVIK'" \
    --command-name "switch on FAT32" "$onFat/fat32.hdi 'A:\ZORVIK'" || return 1
  hyperfine --shell=none --warmup 1 --runs 7 --style basic --export-csv "$work/huge.csv" \
    --command-name "300000 entries" "$huge 'A:\ZORVIK'" || return 1
  hyperfine --warmup 1 --runs 5 --style basic --export-csv "$work/copy.csv" \
    --command-name "512 MiB switch" "$big 'A:\ZORVIK'" \
    --command-name "512 MiB cp+sync" "cp $work/big/SETUP/AUTOEXEC.WIN $work/big/CP.BAT && sync" || return 1
  # command,mean,stddev,median,user,system,min,max (seconds)
  local missed=0 name stddev median target ms noise
  echo
  printf "%-16s %10s %9s  %s\n" "" "median" "noise" "target"
  # Missed when the median is over the target by more than the runs' spread.
  while IFS=, read -r name _ stddev median _; do
    case "$name" in
      "start to menu") target=8 ;;
      "whole tour") target=60 ;;
      "300000 entries") target=300 ;;
      *) continue ;;
    esac
    ms=$(awk -v s="$median" 'BEGIN { printf "%.1f", s * 1000 }')
    noise=$(awk -v s="$stddev" 'BEGIN { printf "%.1f", s * 1000 }')
    if awk -v ms="$ms" -v n="$noise" -v t="$target" 'BEGIN { exit !(ms < t + n) }'; then
      printf "%-16s %7s ms  ± %4s ms  under %d ms\n" "$name" "$ms" "$noise" "$target"
    else
      printf "%-16s %7s ms  ± %4s ms  MISSED, not under %d ms\n" "$name" "$ms" "$noise" "$target"
      missed=1
    fi
  done < <(cat "$work/menu.csv" "$work/tour.csv" "$work/huge.csv")
  # The start beside the bare process: at most 1.5 x, an open target (told
  # when missed, not failing the check until it is met); under 4 x it must be.
  local ratio
  ratio=$(awk -F, '$1 == "start to menu" { m = $4 } $1 == "bare start" { b = $4 } END { print m / b }' "$work/menu.csv")
  awk -F, -v r="$ratio" '$1 == "start to menu" { m = $4 } $1 == "bare start" { b = $4 }
       END { printf "%-16s %7.1f ms  %.2f x a bare C process reading the data files (%.1f ms), target at most 1.5 x%s\n", "start to menu", m * 1000, r, b * 1000, r <= 1.5 ? "" : ": MISSED (an open target)" }' "$work/menu.csv"
  if ! awk -v r="$ratio" 'BEGIN { exit !(r < 4) }'; then
    echo "start beside the bare process: MISSED, not under 4 x"
    missed=1
  fi
  # The start on an image, measured beside the same on a folder: under 1.5 x.
  if ! awk -F, '$1 == "menu on folder" { f = $4 } $1 == "menu on HDI" { i = $4 }
           END { r = i / f; printf "%-16s %7.1f ms  %.2f x the folder (%.1f ms), target under 1.5 x\n", "menu on HDI", i * 1000, r, f * 1000
                 exit !(r < 1.5) }' "$work/image.csv"; then
    echo "menu on HDI: MISSED"
    missed=1
  fi
  # The floppies kept by sector maps, beside the same volume in an FDI: under 1.2 x.
  for f in FDD NFD; do
    if ! awk -F, -v f="menu on $f" '$1 == "menu on FDI" { d = $4 } $1 == f { i = $4 }
             END { r = i / d; printf "%-16s %7.1f ms  %.2f x the FDI (%.1f ms), target under 1.2 x\n", f, i * 1000, r, d * 1000
                   exit !(r < 1.2) }' "$work/floppy.csv"; then
      echo "menu on $f: MISSED"
      missed=1
    fi
  done
  # A switch on FAT32 beside the same on FAT16: under 1.2 x.
  if ! awk -F, '$1 == "switch on FAT16" { a = $4 } $1 == "switch on FAT32" { b = $4 }
           END { r = b / a; printf "%-16s %7.1f ms  %.2f x FAT16 (%.1f ms), target under 1.2 x\n", "switch on FAT32", b * 1000, r, a * 1000
                 exit !(r < 1.2) }' "$work/fat.csv"; then
    echo "switch on FAT32: MISSED"
    missed=1
  fi
  # The copy has no target of its own: its cost beside cp's, both flushed.
  awk -F, '$1 == "512 MiB switch" { s = $4 } $1 == "512 MiB cp+sync" { c = $4 }
           END { printf "%-16s %7.1f ms  %.2f x cp + sync (%.1f ms)\n", "512 MiB switch", s * 1000, s / c, c * 1000 }' \
      "$work/copy.csv"
  return $missed
}
# What making the fixtures left unwritten (half a gigabyte, 300,000 entries)
# goes to the disk now: the kernel would write it back some 30 s later, in the
# middle of a measurement, and slow one command of a pair but not the other.
sync
# As for the drawing: missed only when three measurements miss.
if ! processes && ! processes && ! processes && [ -n "$check" ]; then status=1; fi

if ! images && ! images && [ -n "$check" ]; then status=1; fi

# What the switches and copies before left unwritten goes to the disk first,
# rather than in the middle of a conversion beside its cp.
sync
if ! conversions && ! conversions && [ -n "$check" ]; then status=1; fi

# The viewer on a huge live file: the median wall time of five runs, the
# largest peak resident set of them.
huge="$work/huge"
mkdir -p "$huge"
cp -r examples/disk/ZORVIK "$huge/ZORVIK"
head -c $((512 << 20)) /dev/zero | tr '\0' 'x' > "$huge/AUTOEXEC.BAT"
printf 'key 3\npoll\nquit\n' > "$work/huge.txt"
viewer() {
  local runs=() peak=0 s kb
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$work/huge.time" build/default/vexa --headless --drive "A=$huge" \
      --input "$work/huge.txt" 'A:\ZORVIK' > /dev/null || { echo "the viewer on the huge file failed"; return 1; }
    read -r s kb < "$work/huge.time"
    runs+=("$s")
    [ "$kb" -gt "$peak" ] && peak="$kb"
  done
  s=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p)
  local mib missed=0
  mib=$(awk -v kb="$peak" 'BEGIN { printf "%.1f", kb / 1024 }')
  echo
  if awk -v s="$s" 'BEGIN { exit !(s < 2) }'; then
    printf "%-34s %7s s    under 2 s\n" "viewer, 512 MiB without a line end" "$s"
  else
    printf "%-34s %7s s    MISSED, not under 2 s\n" "viewer, 512 MiB without a line end" "$s"
    missed=1
  fi
  if [ "$peak" -lt $((128 * 1024)) ]; then
    printf "%-34s %7s MiB  under 128 MiB\n" "  its peak resident memory" "$mib"
  else
    printf "%-34s %7s MiB  MISSED, not under 128 MiB\n" "  its peak resident memory" "$mib"
    missed=1
  fi
  return $missed
}
if ! viewer && ! viewer && [ -n "$check" ]; then status=1; fi
rm -rf "$huge"

# image info on crafted images: a folder whose 4,096 and 8,192 entries all
# lead back into it, and D88 files of 4,000 and 20,000 small disks. The median
# wall time of five runs and the largest peak resident set of them, each
# under 1 s and 64 MiB.
crafted="loop:4096:fdi loop:8192:fdi disks:4000:d88 disks:20000:d88"
for image in $crafted; do
  IFS=: read -r kind count ext <<< "$image"
  scripts/make-crafted-images.py "$kind" "$work/$kind$count.$ext" "$count"
done
crafted() {
  local missed=0 image kind count ext runs s kb peak mib name
  echo
  for image in $crafted; do
    IFS=: read -r kind count ext <<< "$image"
    runs=() peak=0
    for _ in 1 2 3 4 5; do
      /usr/bin/time -f '%e %M' -o "$work/info.time" build/default/vexa image info "$work/$kind$count.$ext" > /dev/null ||
        { echo "image info on $kind$count.$ext failed"; return 1; }
      read -r s kb < "$work/info.time"
      runs+=("$s")
      [ "$kb" -gt "$peak" ] && peak="$kb"
    done
    s=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p)
    mib=$(awk -v kb="$peak" 'BEGIN { printf "%.1f", kb / 1024 }')
    if [ "$kind" = loop ]; then name="info, a folder of $count looping entries"; else name="info, a D88 of $count disks"; fi
    if awk -v s="$s" -v kb="$peak" 'BEGIN { exit !(s < 1 && kb < 64 * 1024) }'; then
      printf "%-42s %5s s  %6s MiB  under 1 s and 64 MiB\n" "$name" "$s" "$mib"
    else
      printf "%-42s %5s s  %6s MiB  MISSED, not under 1 s and 64 MiB\n" "$name" "$s" "$mib"
      missed=1
    fi
  done
  return $missed
}
if ! crafted && ! crafted && [ -n "$check" ]; then status=1; fi
rm -f "$work"/loop*.fdi "$work"/disks*.d88

# The image tool beside mtools, in a script of its own (it runs alone too).
VEXA="$PWD/build/default/vexa" scripts/bench-image-tool.sh $check || status=1

cc -O2 -Wall -Wextra bench/window_probe.c -o "$work/window_probe" -lX11 -lXext -lXtst
cc -O2 -Wall -Wextra bench/xlib_floor.c -o "$work/xlib_floor" -lX11
if ! scripts/bench-window.sh "$work/window_probe" "$work/xlib_floor" $check; then
  echo "measuring the window again"
  scripts/bench-window.sh "$work/window_probe" "$work/xlib_floor" $check || status=1
fi

# The page's figures in Debian's chromium.
scripts/bench-web.sh $check || status=1
exit $status
