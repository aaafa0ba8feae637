#!/usr/bin/env bash
# The release for Windows under wine: the zip's three files, its vexa.exe
# switching its demo image; the MSI installed by msiexec without a question,
# vexa on the system PATH in a new console, its demo image read, then
# removed, leaving Program Files and the PATH as they were.
#   tests/windows/packages.sh BUILD_DIR VERSION   (WINEPREFIX: the prefix to use)
set -euo pipefail
build=$(realpath "$1") version=$2
zip=$build/vexa-$version-windows-x86_64.zip msi=$build/vexa-$version-x64.msi
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$zip" ] && [ -f "$msi" ] || fail "no $zip and $msi (zip, wixl, msibuild and groff make them)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
[ "$(cd "$work" && find . -type f | sort | tr '\n' ' ')" = "./vexa/demo.hdi ./vexa/vexa.exe ./vexa/vexa.html " ] ||
    fail "the zip holds: $(cd "$work" && find . -type f)"
cmp -s "$work/vexa/vexa.exe" "$build/vexa.exe" || fail "the zip's vexa.exe is not the build's"
grep -q -- '--switch' "$work/vexa/vexa.html" || fail "the manual names no --switch"
(cd "$work/vexa" && wine vexa.exe --switch windows --drive A=demo.hdi 'A:\ZORVIK' >out 2>err) ||
    fail "the zip's vexa.exe did not switch its demo image: $(cat "$work/vexa/err")"
echo "ok - the zip: vexa.exe, its manual, its demo image, which it switches"
programs="${WINEPREFIX:-$HOME/.wine}/drive_c/Program Files"
system_path() {
    wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH | tr -d '\r' |
        sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
before=$(system_path)
[ ! -e "$programs/vexa" ] || fail "vexa is installed in this prefix already"
wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i ended with $?"
for file in vexa.exe vexa.html demo.hdi; do [ -f "$programs/vexa/$file" ] || fail "no $file installed"; done
case "$(system_path)" in *'C:\Program Files\vexa\'*) ;; *) fail "the PATH lacks vexa's folder: $(system_path)" ;; esac
said=$(wine cmd /c vexa --version | tr -d '\r')
[ "$said" = "vexa $version" ] || fail "vexa --version on the PATH said: $said"
info=$(wine cmd /c vexa image info 'C:\Program Files\vexa\demo.hdi' | tr -d '\r')
grep -q 'data folders: A:\\ZORVIK' <<<"$info" || fail "the installed demo image holds no data folder: $info"
wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x ended with $?"
[ ! -e "$programs/vexa" ] || fail "Program Files\\vexa is still there: $(ls -A "$programs/vexa")"
after=$(system_path)
case "$after" in *vexa*) fail "the PATH still names vexa: $after" ;; esac
# Wine's msi takes the folder off but leaves the separator it added before
# it, which its cmd then takes for the end of the PATH: the prefix gets its
# PATH back as it was, for the next run.
[ "${after%;}" = "${before%;}" ] || fail "the PATH is not as it was: $before -> $after"
wine reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH /t REG_EXPAND_SZ \
    /d "$before" /f >/dev/null
echo "ok - the MSI: installed, run from the PATH, removed"
