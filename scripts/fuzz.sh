#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each from its seed corpus for a fixed
# time: FUZZ_SECONDS each, 20 by default. A crash, a hang, a leak or a
# sanitizer report fails the script; the input that did it is left in
# build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The clang to build with: clang++ itself, or else the highest clang++-NN on
# PATH; Debian's default clang when there is none.
find_clang() {
  if command -v clang++ > /dev/null; then
    command -v clang++
    return
  fi
  { compgen -c clang++- || true; } | grep -E '^clang\+\+-[0-9]+$' | sort -u -t- -k2,2n | tail -n 1 || true
}
cxx="$(find_clang)"
if [ -z "$cxx" ]; then
  scripts/install-deps.sh clang
  cxx="$(find_clang)"
else
  scripts/install-deps.sh
fi
# libFuzzer and the sanitizers' runtimes are packaged apart from the compiler.
links_a_fuzzer() {
  local probe
  probe="$(mktemp -d)"
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
  "$cxx" -fsanitize=fuzzer,address,undefined -o "$probe/probe" "$probe/probe.cpp" 2> /dev/null
  local status=$?
  rm -rf "$probe"
  return $status
}
if ! links_a_fuzzer; then
  scripts/install-deps.sh "libclang-rt-$("$cxx" -dumpversion | cut -d. -f1)-dev"
fi
echo "== building with $cxx ($("$cxx" -dumpversion))"
cmake --preset fuzz -DCMAKE_CXX_COMPILER="$cxx"
cmake --build --preset fuzz

seconds="${FUZZ_SECONDS:-20}"
findings="$PWD/build/fuzz/findings"
mkdir -p "$findings"
failed=()
# The disk-image targets' seeds are made here, not kept in the tree.
seeds="$PWD/build/fuzz/seeds"
rm -rf "$seeds"
python3 tests/fuzz/make_image_seeds.py "$seeds"
for corpus in tests/fuzz/corpus/*/ "$seeds"/*/; do
  name="$(basename "$corpus")"
  # New inputs go to a scratch corpus, so that the seeds in the tree stay as they are.
  work="$(mktemp -d)"
  echo "== fuzz_$name: ${seconds} s"
  if ! build/fuzz/tests/fuzz/"fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work" "$corpus" > "$findings/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$findings/$name.log"
  else
    grep -E '^stat::number_of_executed_units|^Done' "$findings/$name.log" || true
  fi
  rm -rf "$work"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in $findings)"
  exit 1
fi
echo "fuzzing: no failures, each target ran ${seconds} s"
