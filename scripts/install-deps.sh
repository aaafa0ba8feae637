#!/usr/bin/env bash
# Installs the Debian packages vexa builds and tests with, where missing.
# Another apt or dpkg holding the package lock (an unattended upgrade on a
# fresh machine, say) is waited for, and said so, for up to ten minutes.
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev libbenchmark-dev libfreetype-dev libpng-dev mtools dosfstools
          mame-tools
          libsdl2-dev libcli11-dev xfonts-shinonome
          xvfb xdotool imagemagick x11-utils openbox time faketime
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
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
step=${VEXA_APT_WAIT_STEP:-5}
apt_get() {
  local out waited=0
  until out=$("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1); do
    if ! grep -qE 'Could not get lock|Unable to (acquire|lock)' <<<"$out" || [ "$waited" -ge 120 ]; then
      printf '%s
' "$out" >&2
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "Another apt or dpkg holds the package lock; waiting for it to finish..."
    sleep "$step"
    waited=$((waited + 1))
  done
  [ -z "$out" ] || printf '%s
' "$out"
}
apt_get update -qq
[ ${#missing[@]} -eq 0 ] || apt_get install -y -qq "${missing[@]}"
[ ${#missing_lean[@]} -eq 0 ] || apt_get install -y -qq --no-install-recommends "${missing_lean[@]}"
