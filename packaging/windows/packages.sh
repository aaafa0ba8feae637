#!/usr/bin/env bash
# The Windows release: vexa-VERSION-windows-x86_64.zip (vexa.exe, the manual
# as HTML, the demo disk as an image) and vexa-VERSION-x64.msi, which wixl
# builds and which installs the same into Program Files\vexa. wixl lacks
# WiX's Environment element: the row that appends the folder to the system
# PATH on install, and takes it off on removal, is added with msibuild, with
# the two actions that carry it out.
#   packaging/windows/packages.sh VEXA_EXE VERSION OUT_DIR
set -euo pipefail
exe=$(realpath "$1") version=$2 out=$(realpath -m "$3")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for tool in zip wixl msibuild groff; do
  command -v "$tool" >/dev/null || { echo "$0: needs $tool (scripts/windows-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/vexa"
cp "$exe" "$work/vexa/vexa.exe"
# The manual page as HTML, without the date of its making.
groff -k -Thtml -man "$source_dir/man/vexa.1" | sed '/^<!-- CreationDate:/d' >"$work/vexa/vexa.html"
# The demo disk as an HDI: Windows has no folder drives yet.
"$source_dir/scripts/make-disk-image.sh" "$source_dir/examples/disk" "$work/vexa/demo.hdi" >/dev/null

zip_file=$out/vexa-$version-windows-x86_64.zip
rm -f "$zip_file"
(cd "$work" && TZ=UTC zip -qX -r "$zip_file" vexa)

# wixl takes the files by paths relative to where it runs.
sed -e "s|@PROJECT_VERSION@|$version|; s|@VEXA_EXE@|vexa/vexa.exe|" \
  -e "s|@VEXA_MANUAL_HTML@|vexa/vexa.html|; s|@VEXA_DEMO_IMAGE@|vexa/demo.hdi|" \
  "$source_dir/packaging/windows/vexa.wxs.in" >"$work/vexa.wxs"
msi=$out/vexa-$version-x64.msi
(cd "$work" && wixl -a x64 -o vexa.msi vexa.wxs)
printf 'Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n' >"$work/Environment.idt"
# = set on install, - taken off on removal, * the system's; [~]; appends to what is there.
printf 'PathOfVexa\t=-*PATH\t[~];[INSTALLDIR]\tProgram\n' >>"$work/Environment.idt"
(cd "$work" && msibuild vexa.msi -i Environment.idt \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)")
mv "$work/vexa.msi" "$msi"
echo "$zip_file"
echo "$msi"
