#!/usr/bin/env bash
# Installs the Debian packages vexa builds and tests with, where missing.
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev libbenchmark-dev libfreetype-dev libpng-dev mtools dosfstools
          libsdl2-dev libcli11-dev xfonts-shinonome
          xvfb xdotool imagemagick x11-utils openbox time
          groff-base man-db lintian
          libattr1-dev acl attr libdeflate-dev
          libx11-dev libxext-dev libxtst-dev libxcb-shm0-dev libxcb-randr0-dev python3 python3-clang-14
          "$@")
# The window's input-method test: a session bus and fcitx5 with Anthy, without
# the toolkits' front ends and settings programs that fcitx5 recommends.
lean=(dbus-daemon dbus-x11 fcitx5 fcitx5-anthy)
missing=() missing_lean=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${lean[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_lean+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]} ${missing_lean[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
[ ${#missing_lean[@]} -eq 0 ] ||
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_lean[@]}"
