# Sourced by the benchmark scripts, which set $work to a scratch folder.
#
# Two commands taken in turn, RUNS times each after a warm-up: the ratio of
# their medians against TARGET ("-" for none); 1 when it is missed, but for
# an open target (OPEN given), which is told as missed until it is met.
alternate() {  # name, target, runs, command, name of the other, the other[, open]
  local name="$1" target="$2" runs="$3" one="$4" otherName="$5" other="$6" open="${7:-}" a b i t0 t1 t2
  bash -c "$one" > /dev/null; bash -c "$other" > /dev/null
  : > "$work/alt.a"; : > "$work/alt.b"
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N); bash -c "$one" > /dev/null; t1=$(date +%s%N); bash -c "$other" > /dev/null; t2=$(date +%s%N)
    echo $((t1 - t0)) >> "$work/alt.a"; echo $((t2 - t1)) >> "$work/alt.b"
  done
  a=$(sort -n "$work/alt.a" | sed -n "$((runs / 2 + 1))p"); b=$(sort -n "$work/alt.b" | sed -n "$((runs / 2 + 1))p")
  awk -v n="$name" -v a="$a" -v b="$b" -v o="$otherName" -v t="$target" -v open="$open" 'BEGIN {
    r = a / b; printf "%-18s %8.1f ms  %.2f x %s (%.1f ms)", n, a / 1e6, r, o, b / 1e6
    if (t == "-") { print ""; exit 0 }
    printf ", target under %s x%s\n", t, r < t ? "" : open ? ": MISSED (an open target)" : ": MISSED"
    exit !(r < t || open) }'
}
