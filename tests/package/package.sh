#!/usr/bin/env bash
# The installed program: the Debian package that CPack builds (control fields,
# file list, lintian) and a `cmake --install` into a prefix of its own; each
# is then run headless from where it was installed, on a scratch copy of its
# demo disk, through the Windows switch to the farewell screen, with nothing
# from the checkout and no font: its patterns are built in.
#
# package.sh VEXA BUILD_DIR CPACK CMAKE. Exit status 77: a tool is missing.
set -euo pipefail

VEXA=$1 BUILD=$2 CPACK=$3 CMAKE=$4
die() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps dpkg "$CPACK" "$CMAKE"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexa-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
version=$("$VEXA" --version)
version=${version#vexa }

# What both installs hold, below their prefix.
expected_files() {
    printf '%s\n' bin/vexa share/man/man1/vexa.1.gz \
        share/doc/vexa/README.md share/doc/vexa/copyright share/doc/vexa/changelog.gz \
        share/doc/vexa/docs/{banner,menu,menu-en,viewer,farewell,switch-failed}.png \
        share/doc/vexa/examples/disk/AUTOEXEC.BAT \
        share/doc/vexa/examples/disk/SETUP/AUTOEXEC.{DOS,WIN} \
        share/doc/vexa/examples/disk/ZORVIK/vexa.{PAL,ini} \
        ${MODULE:+"$MODULE"} "$@" | sort
}
# The window's module, in builds that have the window.
MODULE=""
[ -f "$BUILD/vexa-desktop.so" ] && MODULE=lib/vexa/modules/vexa-desktop.so

# Runs PREFIX/bin/vexa on a copy of PREFIX's demo disk through the Windows
# switch and checks the farewell screen against the installed picture of it.
run_installed() {
    local prefix=$1 run=$WORK/run-${1##*/}
    local demo=$prefix/share/doc/vexa/examples/disk
    mkdir -p "$run" && cp -r "$demo" "$run/disk"
    local before
    before=$(cd "$prefix" && find . -type f -exec md5sum {} + | sort)
    printf '%s\n' 'key 1' poll 'shot farewell.png' 'key enter' poll >"$run/tour"
    local status=0
    (cd "$run" && "$prefix/bin/vexa" --headless --drive "A=$run/disk" --input tour --trace trace 'A:\ZORVIK' \
        >out 2>err) || status=$?
    [ "$status" -eq 0 ] || die "$prefix/bin/vexa ended with status $status: $(cat "$run/err")"
    grep -qxF 'command copy A:\SETUP\AUTOEXEC.WIN A:\AUTOEXEC.BAT > nul -> 0' "$run/trace" ||
        die "no successful copy in the trace of $prefix/bin/vexa"
    [ "$(tail -n 1 "$run/trace")" = "exit 0" ] || die "the trace of $prefix/bin/vexa does not end on exit 0"
    cmp -s "$run/disk/AUTOEXEC.BAT" "$demo/SETUP/AUTOEXEC.WIN" || die "the scratch disk's startup file was not replaced"
    cmp -s "$run/farewell.png" "$prefix/share/doc/vexa/docs/farewell.png" ||
        die "the farewell screen differs from the installed docs/farewell.png (scripts/make-pictures.sh remakes it)"
    [ "$(cd "$prefix" && find . -type f -exec md5sum {} + | sort)" = "$before" ] || die "the run changed $prefix"
}

# The package.
"$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
    die "cpack failed: $(cat "$WORK/cpack.log")"
deb=$WORK/pkg/vexa_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || die "no $deb: $(ls "$WORK/pkg")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vexa ] || die "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || die "Version: $(field Version), the program says $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || die "Architecture: $(field Architecture)"
[ "$(field Section)" = otherosfs ] || die "Section: $(field Section)"
[ "$(field Priority)" = optional ] || die "Priority: $(field Priority)"
[[ "$(field Maintainer)" == *'<'*'@'*'>' ]] || die "Maintainer: $(field Maintainer)"
depends=$(field Depends)
# The libraries computed from the binary (which carries its C++ library) and
# the module, and no font, no font renderer and no inflater: the patterns are
# built in.
has_dep() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
for dep in libc6 libpng16-16; do
    has_dep "$dep" || die "Depends lacks $dep: $depends"
done
for dep in xfonts-shinonome libfreetype6 libdeflate0; do
    if has_dep "$dep"; then die "Depends names $dep: $depends"; fi
done
summary=$(field Description | head -n 1)
[ -n "$summary" ] && [ "${#summary}" -le 80 ] || die "the short description: '$summary'"
[ "$(field Description | wc -l)" -ge 5 ] || die "no long description"
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/vexa/changelog.gz | gzip -dc | head -n 1)
[[ "$changelog" == "vexa ($version) "* ]] || die "the changelog's last entry is not $version: $changelog"

listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {sub(/^\.\/usr\//, "", $6); print $6}' <<<"$listing" | sort)
[ "$files" = "$(expected_files)" ] ||
    die "the package's files differ: $(diff <(expected_files) - <<<"$files" || true)"
awk '$2 != "root/root" {bad = 1; print "owner: " $0 > "/dev/stderr"}
     $1 !~ /^d/ && $6 != "./usr/bin/vexa" && $1 != "-rw-r--r--" {bad = 1; print "mode: " $0 > "/dev/stderr"}
     $6 == "./usr/bin/vexa" && $1 != "-rwxr-xr-x" {bad = 1; print "mode: " $0 > "/dev/stderr"}
     END {exit bad}' <<<"$listing" || die "owners or modes in the package"

if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 || die "lintian: $(cat "$WORK/lintian.log")"
else
    echo "note: lintian is not installed; the package was not checked with it"
fi

dpkg -x "$deb" "$WORK/root"
run_installed "$WORK/root/usr"

# `cmake --install` into a prefix: the same files.
"$CMAKE" --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$WORK/install.log")"
files=$(cd "$WORK/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$files" = "$(expected_files)" ] || die "the installed files differ: $(diff <(expected_files) - <<<"$files" || true)"
run_installed "$WORK/prefix"
echo "package $(basename "$deb") and the prefix install pass"
