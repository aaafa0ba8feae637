#!/usr/bin/env bash
# Records what a fixed set of runs leaves behind (exit statuses, standard
# output and error, traces, dumps, the drives' files and images afterwards),
# so that a change meant to alter nothing a user sees can be held to it:
#   scripts/record-runs.sh VEXA OUT [VEXA_NODE_JS]
#   diff -r OUT-before OUT-after
# The clock is fixed with faketime (Debian's faketime) where it is installed,
# so that copies and backups are dated alike in every recording; without it
# the copies' time fields and the backups' names differ from one to the next.
# With VEXA_NODE_JS the image runs are made again with the node build.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 VEXA OUT [VEXA_NODE_JS]" >&2; exit 2; }
vexa=$(realpath "$1") out=$2 node_js=${3:+$(realpath "$3")}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
clock=()
command -v faketime >/dev/null && clock=(faketime -f '2026-06-01 12:00:00')
export TZ=UTC MTOOLS_SKIP_CHECK=1

fixtures=$out/fixtures
mkdir -p "$fixtures"
cp -r "$source_dir/examples/disk" "$fixtures/disk"
failing=$fixtures/failing
cp -r "$source_dir/examples/disk" "$failing"
sed -i 's/AUTOEXEC\.WIN/MISSING.WIN/' "$failing/ZORVIK/vexa.ini"
"${clock[@]}" env VEXA="$vexa" "$source_dir/scripts/make-disk-image.sh" "$fixtures/disk" "$fixtures/disk.hdi"
"${clock[@]}" env VEXA="$vexa" "$source_dir/scripts/make-disk-image.sh" "$failing" "$fixtures/failing.hdi"
"${clock[@]}" "$source_dir/scripts/make-disk-image.sh" "$fixtures/disk" "$fixtures/fat32.hdi" fat32
for f in fdi fdd nfd; do "${clock[@]}" "$source_dir/scripts/make-floppy-image.sh" "$fixtures/disk" $f "$fixtures/disk.$f"; done

# One run: NAME, the drive it gets (a fixture's name, copied into the run's
# folder, or "none"), its input script's lines joined by ';' (or "-"), the
# program (native, node, or shell: a shell command in which $0 is vexa),
# then its words. The run's and the recording's folders are written as
# <run> and <out> in what it prints, so that recordings made in two places
# compare.
n=0
record() {
  local name=$1 drive=$2 script=$3 program=$4
  shift 4
  n=$((n + 1))
  local dir
  dir=$out/$(printf '%02d' $n)-$name
  mkdir -p "$dir"
  [ "$drive" = none ] || cp -r "$fixtures/$drive" "$dir/$drive"
  [ "$script" = - ] || tr ';' '\n' <<<"$script" >"$dir/input.txt"
  local status=0
  if [ "$program" = node ]; then
    (cd "$dir" && "${clock[@]}" node --no-experimental-fetch "$node_js" "$@" >stdout 2>stderr) || status=$?
  elif [ "$program" = shell ]; then
    (cd "$dir" && "${clock[@]}" sh -c "$1" "$vexa" >stdout 2>stderr) || status=$?
  else
    (cd "$dir" && "${clock[@]}" "$vexa" "$@" >stdout 2>stderr) || status=$?
  fi
  echo "$status" >"$dir/status"
  sed -i "s#$dir#<run>#g; s#$out#<out>#g" "$dir/stderr" "$dir/stdout"
}

tours() {
  local p=$1 hdi=$2
  local base=(--headless --trace trace.txt)
  record banner none - "$p" "${base[@]}" --input /dev/null --dump-at-end end
  record menu "$hdi" "shot menu.png;plane menu-plane.png;text menu.txt;quit" "$p" \
    "${base[@]}" --drive A="$hdi" --input input.txt 'A:\ZORVIK'
  local scroll="key 3;poll" i
  for i in $(seq 30); do scroll+=";key 2;poll"; done
  scroll+=";shot viewer.png;text viewer.txt"
  for i in $(seq 10); do scroll+=";key 8;poll"; done
  scroll+=";click 18 10;poll 3;text back.txt;key 0;poll;key x;poll"
  record viewer "$hdi" "$scroll" "$p" "${base[@]}" --drive A="$hdi" --input input.txt 'A:\ZORVIK'
  record windows-by-mouse "$hdi" "poll;click 200 128;poll;shot farewell.png;plane farewell-plane.png;text farewell.txt;key x;poll" \
    "$p" "${base[@]}" --drive A="$hdi" --input input.txt 'A:\ZORVIK'
  record dos-by-key "$hdi" "key 2;poll;text farewell.txt;key x;poll" "$p" \
    "${base[@]}" --drive A="$hdi" --input input.txt 'A:\ZORVIK'
  record switch-fails failing.hdi "key 1;poll;shot failed.png;text failed.txt;key x;poll;key y;poll" "$p" \
    "${base[@]}" --drive A=failing.hdi --input input.txt 'A:\ZORVIK'
  record missing-data-folder "$hdi" "poll 5;quit" "$p" "${base[@]}" --drive A="$hdi" --input input.txt \
    --dump-at-end end 'A:\NOWHERE'
  record no-mouse "$hdi" "poll;quit" "$p" "${base[@]}" --drive A="$hdi" --input input.txt --no-mouse \
    --dump-at-end end 'A:\ZORVIK'
  record script-ends "$hdi" "key 3;poll" "$p" "${base[@]}" --drive A="$hdi" --input input.txt --dump-at-end end 'A:\ZORVIK'
  record english "$hdi" "text menu.txt;key 1;poll;shot farewell.png;key x;poll" "$p" \
    "${base[@]}" --drive A="$hdi" --input input.txt --language en 'A:\ZORVIK'
  record switch-windows "$hdi" - "$p" --switch windows --trace trace.txt --drive A="$hdi" 'A:\ZORVIK'
  record switch-dry-run "$hdi" - "$p" --switch dos --dry-run --drive A="$hdi" 'A:\ZORVIK'
  record second-partition-missing "$hdi" - "$p" --switch dos --drive A="$hdi@2" 'A:\ZORVIK'
  record bad-partition-number "$hdi" - "$p" --switch dos --drive A="$hdi@0" 'A:\ZORVIK'
  record current-drive-missing "$hdi" - "$p" --switch dos --drive A="$hdi" --current-drive C 'A:\ZORVIK'
  record script-missing "$hdi" - "$p" --headless --input nowhere.txt --drive A="$hdi" 'A:\ZORVIK'
  record long-tail "$hdi" - "$p" --switch dos --drive A="$hdi" "A:\\$(printf 'Z%.0s' $(seq 130))"
}

tours native disk.hdi
record folder-windows disk - native --switch windows --trace trace.txt --drive A=disk 'A:\ZORVIK'
record folder-backup disk - native --switch dos --backup kept --drive A=disk 'A:\ZORVIK'
record folder-fails failing - native --switch windows --drive A=failing 'A:\ZORVIK'
record fat32-switch fat32.hdi - native --switch windows --trace trace.txt --drive A=fat32.hdi 'A:\ZORVIK'
record backup-image disk.hdi - native --switch windows --backup kept --drive A=disk.hdi 'A:\ZORVIK'
for f in fdi fdd nfd; do
  record "$f-switch" "disk.$f" - native --switch dos --trace trace.txt --drive A="disk.$f" 'A:\ZORVIK'
done
record two-drives disk.hdi - native --switch dos --drive A=disk.hdi --drive B=disk.hdi 'A:\ZORVIK'
record unknown-option none - native --drvie A=x 'A:\ZORVIK'
record drive-without-letter disk.hdi - native --drive disk.hdi 'A:\ZORVIK'
record image-as-tail disk.hdi - native disk.hdi
record no-such-drive none - native --switch dos --drive A=nowhere 'A:\ZORVIK'

# The image tool.
record info-hdi disk.hdi - native image info disk.hdi
record info-json fat32.hdi - native image info fat32.hdi --json
record info-several none - native image info "$fixtures/disk.fdi" "$fixtures/disk.nfd" "$fixtures/nowhere.hdi"
record ls disk.hdi - native image ls disk.hdi 'ZORVIK'
record cat disk.fdd - native image cat disk.fdd 'ZORVIK\vexa.ini'
record get disk.nfd - native image get disk.nfd 'SETUP\AUTOEXEC.WIN' got.txt
record put-mkdir disk.fdi "some text" shell '"$0" image mkdir disk.fdi NEW && "$0" image put input.txt disk.fdi "NEW\\" &&
  "$0" image ls disk.fdi NEW'
record new-images none - shell '"$0" image new hdi new.hdi 10 && "$0" image new fdi new.fdi && "$0" image info new.hdi'
record tool-refusals disk.hdi - shell 'for c in "cat disk.hdi NOWHERE.TXT" "ls disk.hdi@3" "put nowhere disk.hdi X.TXT" "frob disk.hdi"; do
  "$0" image $c; echo "status $?"; done'

if [ -n "$node_js" ]; then tours node disk.hdi; fi
echo "recorded $n runs in $out"
