#!/usr/bin/env bash
# `vexa image` beside mtools on the same images, each pair taken in turn,
# as ratios of their medians: ls of a folder of 10 and of 10,000 entries
# (mdir), cat of 1 MB and 100 MB (mtype), get of the same (vexa, which
# flushes the file before it takes its name, beside `mcopy` and one fsync of
# the copy), put of 1 KB, 1 MB and 100 MB (vexa with its flushes beside
# `mcopy -o` and one fsync of the image), put -r and get -r of a tree of 10,000 files beside `mcopy -s` and
# one flush (of the image; of the host file system, which get -r flushes
# too); then info over 10,000 small images, in images a second (median of
# three). Run alone or from scripts/bench.sh:
#
#   scripts/bench-image-tool.sh [--check]
#
# With --check a missed target is exit status 1. VEXA names the binary
# (default build/default/vexa, built by scripts/bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
check="${1:-}"
vexa="${VEXA:-$PWD/build/default/vexa} image"
export MTOOLS_SKIP_CHECK=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

. scripts/bench-pairs.sh

# One FAT16 hard disk of 480 MiB for the files and folders, its volume at
# `at` in the file; another of 24 MB for the trees, copied fresh for each
# put -r (the same copy on both sides).
$vexa new hdi "$work/disk.hdi" 480 >/dev/null
at=$($vexa info --json "$work/disk.hdi" | sed 's/.*"volumes": \[{[^}]*"offset": \([0-9]*\).*/\1/')
img="$work/disk.hdi@@$at"
mkdir -p "$work/ten" "$work/many"
for i in $(seq 10); do echo "entry $i" >"$work/ten/E$i.TXT"; done
(cd "$work/many" && seq -f 'E%05g.TXT' 10000 | xargs touch)
mmd -i "$img" ::TEN ::MANY
mcopy -i "$img" "$work"/ten/* ::TEN/
mcopy -i "$img" "$work"/many/* ::MANY/
for s in 1K:1K 1M:1M 100M:100M; do
    IFS=: read -r name size <<<"$s"
    head -c "$size" /dev/urandom >"$work/f$name"
done
mcopy -i "$img" "$work/f1M" ::F1M.DAT
mcopy -i "$img" "$work/f100M" ::F100M.DAT
$vexa new hdi "$work/tree.hdi" 24 >/dev/null
treeAt=$($vexa info --json "$work/tree.hdi" | sed 's/.*"volumes": \[{[^}]*"offset": \([0-9]*\).*/\1/')
for d in $(seq -w 0 99); do
    mkdir -p "$work/tree/D$d"
    for f in $(seq -w 0 99); do echo "file $d $f" >"$work/tree/D$d/F$f.TXT"; done
done
cp "$work/tree.hdi" "$work/full.hdi"
$vexa put -r "$work/tree" "$work/full.hdi" TREE
mkdir -p "$work/info"
$vexa new fdi "$work/info/0.fdi" >/dev/null
for i in $(seq 9999); do cp --sparse=always "$work/info/0.fdi" "$work/info/$i.fdi"; done
sync

rows() {
    local missed=0
    echo
    alternate "ls, 10 entries" 1.2 21 "$vexa ls $work/disk.hdi TEN" "mdir" "mdir -i $img ::TEN" || missed=1
    alternate "ls, 10000 entries" 1.2 21 "$vexa ls $work/disk.hdi MANY" "mdir" "mdir -i $img ::MANY" || missed=1
    alternate "cat, 1 MB" 1.2 21 "$vexa cat $work/disk.hdi F1M.DAT" "mtype" "mtype -i $img ::F1M.DAT" || missed=1
    alternate "cat, 100 MB" 1.0 7 "$vexa cat $work/disk.hdi F100M.DAT" "mtype" "mtype -i $img ::F100M.DAT" || missed=1
    alternate "get, 1 MB" 1.2 21 "$vexa get $work/disk.hdi F1M.DAT $work/out1M" \
        "mcopy + fsync" "mcopy -o -i $img ::F1M.DAT $work/mout1M && sync $work/mout1M" || missed=1
    alternate "get, 100 MB" 1.2 7 "$vexa get $work/disk.hdi F100M.DAT $work/out100M" \
        "mcopy + fsync" "mcopy -o -i $img ::F100M.DAT $work/mout100M && sync $work/mout100M" || missed=1
    for s in 1K 1M 100M; do
        local runs=21
        [ "$s" = 100M ] && runs=7
        alternate "put, $s" 1.2 $runs "$vexa put $work/f$s $work/disk.hdi P$s.DAT" \
            "mcopy -o + fsync" "mcopy -o -i $img $work/f$s ::M$s.DAT && sync $work/disk.hdi" || missed=1
    done
    alternate "put -r, 10000" 1.5 7 "cp $work/tree.hdi $work/t.hdi && $vexa put -r $work/tree $work/t.hdi TREE" \
        "mcopy -s + fsync" "cp $work/tree.hdi $work/m.hdi && mmd -i $work/m.hdi@@$treeAt ::TREE &&
         mcopy -s -i $work/m.hdi@@$treeAt $work/tree/* ::TREE/ && sync $work/m.hdi" || missed=1
    alternate "get -r, 10000" 1.5 7 "rm -rf $work/gout && $vexa get -r $work/full.hdi TREE $work/gout" \
        "mcopy -s + syncfs" "rm -rf $work/mgout && mkdir $work/mgout &&
         mcopy -s -i $work/full.hdi@@$treeAt '::TREE/*' $work/mgout && sync -f $work/mgout" || missed=1
    # Beside mtools with no flush at all: no target, as it writes nothing safely.
    alternate "put -r, 10000" - 7 "cp $work/tree.hdi $work/t.hdi && $vexa put -r $work/tree $work/t.hdi TREE" \
        "mcopy -s" "cp $work/tree.hdi $work/m.hdi && mmd -i $work/m.hdi@@$treeAt ::TREE &&
         mcopy -s -i $work/m.hdi@@$treeAt $work/tree/* ::TREE/"
    alternate "get -r, 10000" - 7 "rm -rf $work/gout && $vexa get -r $work/full.hdi TREE $work/gout" \
        "mcopy -s" "rm -rf $work/mgout && mkdir $work/mgout &&
         mcopy -s -i $work/full.hdi@@$treeAt '::TREE/*' $work/mgout"
    rm -rf "$work/gout" "$work/mgout"
    # info over 10,000 images: median of three, in images a second.
    local s t0 t1 rate
    : >"$work/info.s"
    for _ in 1 2 3; do
        t0=$(date +%s%N)
        $vexa info --json "$work"/info/*.fdi >"$work/info.jsonl"
        t1=$(date +%s%N)
        echo $((t1 - t0)) >>"$work/info.s"
    done
    [ "$(wc -l <"$work/info.jsonl")" -eq 10000 ] || {
        echo "image info did not give 10,000 lines"
        return 1
    }
    s=$(sort -n "$work/info.s" | sed -n 2p)
    rate=$(awk -v s="$s" 'BEGIN { printf "%.0f", 10000 / (s / 1e9) }')
    if [ "$rate" -ge 2000 ]; then
        printf "%-18s %8s images a second (10,000 in %.2f s), target at least 2,000\n" "info, 10000 images" "$rate" \
            "$(awk -v s="$s" 'BEGIN { print s / 1e9 }')"
    else
        printf "%-18s %8s images a second: MISSED, not at least 2,000\n" "info, 10000 images" "$rate"
        missed=1
    fi
    return $missed
}
# As the others: missed only when two measurements miss.
if ! rows && ! rows && [ "$check" = --check ]; then exit 1; fi
exit 0
