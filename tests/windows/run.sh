#!/usr/bin/env bash
# vexa.exe under test: builds it (`cmake --preset windows`, one build at a
# time), then runs one of its tests under wine beside the Linux binary.
# Exit status 77 (skipped) where mingw-w64, wine, the mingw builds of SDL2
# and GoogleTest (scripts/windows-deps.sh) or a tool of that test is
# missing; .ci/run installs them all.
#   tests/windows/run.sh tours|image-tool|suites|window|packages SOURCE_DIR LINUX_VEXA
set -euo pipefail
kind=$1 source=$2 linux=$3
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "no mingw-w64 (scripts/windows-deps.sh installs it)"
command -v wine >/dev/null || skip "no wine (scripts/windows-deps.sh installs it)"
[ -f "$source/build/mingw-deps/lib/cmake/SDL2/SDL2Config.cmake" ] &&
  [ -f "$source/build/mingw-deps/lib/cmake/GTest/GTestConfig.cmake" ] ||
  skip "no mingw builds of SDL2 and GoogleTest (scripts/windows-deps.sh builds them)"
case $kind in
  tours|image-tool)
    command -v node >/dev/null || skip "no node"
    command -v mcopy >/dev/null && command -v mkfs.fat >/dev/null || skip "no mtools or dosfstools, which make the images" ;;
  suites|window) ;;
  packages)
    for tool in zip unzip wixl msibuild groff; do command -v $tool >/dev/null || skip "no $tool (scripts/windows-deps.sh)"; done ;;
  *) echo "usage: $0 tours|image-tool|suites|window|packages SOURCE_DIR LINUX_VEXA" >&2; exit 2 ;;
esac
mkdir -p "$source/build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd "$source" && flock build/windows.lock sh -c 'cmake --preset windows && cmake --build --preset windows') >"$log" 2>&1; then
  cat "$log"
  echo "the windows build failed"
  exit 1
fi
exe=$source/build/windows/vexa.exe
# A wine prefix of the tests' own, made once, so that no test touches the
# user's own or depends on what is installed in it.
export WINEDEBUG=-all WINEPREFIX=$source/build/windows/wine
# Made before any test runs a program in it, one test at a time: wine tells
# of a prefix it makes on standard error, which the tests compare.
flock "$source/build/windows.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; }' >/dev/null 2>&1 ||
  { echo "the wine prefix could not be made"; exit 1; }
case $kind in
  tours) exec node "$here/wine_tours.mjs" "$linux" "$exe" "$source" ;;
  image-tool) exec node "$here/wine_image_tool.mjs" "$linux" "$exe" "$source" ;;
  suites) cd "$source/build/windows/tests" && exec wine vexa_suites.exe --gtest_brief=1 ;;
  # A wine server left from the tests before has its desktop on no display,
  # and a window asked of it fails: the window test starts one of its own.
  window) { wineserver -k && wineserver -w; } >/dev/null 2>&1 || true
    VEXA=$linux VEXA_EXE=$exe exec bash "$source/tests/desktop/wine.sh" ;;
  packages) exec flock "$source/build/windows.lock" bash "$here/packages.sh" "$source/build/windows" "$(sed -n 's/^project(vexa VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" ;;
esac
