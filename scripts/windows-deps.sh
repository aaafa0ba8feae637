#!/usr/bin/env bash
# What the windows preset builds and tests with: Debian's mingw-w64 (posix
# threads), wine, msitools' wixl and msibuild, and, built for mingw from
# Debian's own source packages, SDL2 (static, linked into vexa.exe) and
# GoogleTest (for the portable test suites, run under wine). The two are
# built once into build/mingw-deps, which the preset finds; an existing one
# is kept (CI may keep the folder between runs).
#   [JOBS=N] scripts/windows-deps.sh [DEPS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(realpath -m "${1:-build/mingw-deps}")
scripts/install-deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 wixl msitools zip unzip groff dpkg-dev
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
sources=/etc/apt/sources.list.d/vexa-deb-src.sources

# apt-get source needs Debian's source lists beside the binary ones.
fetch() {
  local package=$1 into=$2
  if ! apt-get source --print-uris -qq "$package" >/dev/null 2>&1; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$(. /etc/os-release && echo "$VERSION_CODENAME")" "$(. /etc/os-release && echo "$VERSION_CODENAME")" |
      "${sudo[@]}" tee "$sources" >/dev/null
    "${sudo[@]}" apt-get update -qq
  fi
  mkdir -p "$into"
  (cd "$into" && apt-get source -qq "$package" >/dev/null 2>&1)
  find "$into" -mindepth 1 -maxdepth 1 -type d | head -1
}

# SDL2, static, with what it needs of Windows alone.
if [ ! -f "$deps/lib/cmake/SDL2/SDL2Config.cmake" ]; then
  work=$(mktemp -d)
  tree=$(fetch libsdl2 "$work")
  cmake -S "$tree" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$work/build" -j"${JOBS:-$(nproc)}" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
fi

# GoogleTest, static.
if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  work=$(mktemp -d)
  tree=$(fetch googletest "$work")
  cmake -S "$tree" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$work/build" -j"${JOBS:-$(nproc)}" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
fi
echo "mingw-w64 builds of SDL2 and GoogleTest in $deps"
