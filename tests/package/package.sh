#!/usr/bin/env bash
# The installed program: the Debian packages that CPack builds, `vexa` and
# (in builds with the window) `vexa-window` (control fields, file lists,
# lintian), and a `cmake --install` into a prefix of its own; each is then
# run headless from where it was installed, on a scratch copy of its demo
# disk, through the Windows switch to the farewell screen, with nothing from
# the checkout and no font: its patterns are built in. `vexa` alone, unpacked
# without its recommended window, runs headless and says why no window opens.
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

# The web page as one file, in builds that make it (VEXA_PAGE).
PAGE=""
grep -q '^VEXA_PAGE:BOOL=ON' "$BUILD/CMakeCache.txt" && PAGE=yes
# What the vexa package holds, below its prefix.
main_files() {
    {
        [ -z "$PAGE" ] || echo share/doc/vexa/vexa.html
        printf '%s\n' bin/vexa share/man/man1/vexa.1.gz \
            share/doc/vexa/README.md share/doc/vexa/copyright share/doc/vexa/changelog.gz \
            share/doc/vexa/docs/{banner,menu,menu-en,viewer,farewell,switch-failed}.png \
            share/doc/vexa/examples/disk/AUTOEXEC.BAT \
            share/doc/vexa/examples/disk/SETUP/AUTOEXEC.{DOS,WIN} \
            share/doc/vexa/examples/disk/ZORVIK/vexa.{PAL,ini}
    } | sort
}
# What the vexa-window package holds: the window's two modules, in builds that have them.
WINDOW=""
[ -f "$BUILD/vexa-desktop.so" ] && WINDOW=yes
window_files() {
    [ -z "$WINDOW" ] ||
        printf '%s\n' lib/vexa/modules/vexa-desktop.so lib/vexa/modules/vexa-desktop-sdl.so \
            share/doc/vexa-window/copyright share/doc/vexa-window/changelog.gz
}
# What a prefix install holds: both.
expected_files() { { main_files; window_files; } | sort; }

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
    # The installed demo disk itself is never written, by root neither: the
    # switch fails, the image tool is refused, and both say to copy it first.
    status=0
    "$prefix/bin/vexa" --switch windows --drive "A=$demo" 'A:\ZORVIK' >"$run/out" 2>"$run/err" || status=$?
    [ "$status" -eq 1 ] && grep -qF "installed demo disk, which no run changes: copy it first (cp -r $demo " "$run/err" ||
        die "a switch on the installed demo disk: status $status, $(cat "$run/err")"
    status=0
    "$prefix/bin/vexa" image mkdir "$demo/SETUP" NEW >"$run/out" 2>"$run/err" || status=$?
    [ "$status" -eq 1 ] && grep -q "copy it first" "$run/err" ||
        die "the image tool on the installed demo disk: status $status, $(cat "$run/err")"
    [ "$(cd "$prefix" && find . -type f -exec md5sum {} + | sort)" = "$before" ] || die "a run changed $prefix's demo"
    [ ! -e "$demo/SETUP/NEW" ] || die "the image tool made a folder in the installed demo disk"
}

# The packages.
"$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
    die "cpack failed: $(cat "$WORK/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$WORK/pkg/vexa_${version}_${arch}.deb
window_deb=$WORK/pkg/vexa-window_${version}_${arch}.deb
[ -f "$deb" ] || die "no $deb: $(ls "$WORK/pkg")"
[ -z "$WINDOW" ] || [ -f "$window_deb" ] || die "no $window_deb: $(ls "$WORK/pkg")"

# The fields both packages share, then each one's own.
check_common() {
    local pkg=$1 name=$2
    f() { dpkg-deb -f "$pkg" "$1"; }
    [ "$(f Package)" = "$name" ] || die "Package: $(f Package), not $name"
    [ "$(f Version)" = "$version" ] || die "$name Version: $(f Version), the program says $version"
    [ "$(f Architecture)" = "$arch" ] || die "$name Architecture: $(f Architecture)"
    [ "$(f Section)" = otherosfs ] || die "$name Section: $(f Section)"
    [ "$(f Priority)" = optional ] || die "$name Priority: $(f Priority)"
    [[ "$(f Maintainer)" == *'<'*'@'*'>' ]] || die "$name Maintainer: $(f Maintainer)"
    local summary
    summary=$(f Description | head -n 1)
    [ -n "$summary" ] && [ "${#summary}" -le 80 ] || die "$name's short description: '$summary'"
    [ "$(f Description | wc -l)" -ge 5 ] || die "$name has no long description"
    local changelog
    changelog=$(dpkg-deb --fsys-tarfile "$pkg" | tar -xOf - "./usr/share/doc/$name/changelog.gz" | gzip -dc | head -n 1)
    [[ "$changelog" == "vexa ($version) "* ]] || die "$name's changelog's last entry is not $version: $changelog"
    local listing files
    listing=$(dpkg-deb -c "$pkg")
    files=$(awk '$1 !~ /^d/ {sub(/^\.\/usr\//, "", $6); print $6}' <<<"$listing" | sort)
    [ "$files" = "$3" ] || die "$name's files differ: $(diff <(echo "$3") - <<<"$files" || true)"
    awk '$2 != "root/root" {bad = 1; print "owner: " $0 > "/dev/stderr"}
         $1 !~ /^d/ && $6 != "./usr/bin/vexa" && $1 != "-rw-r--r--" {bad = 1; print "mode: " $0 > "/dev/stderr"}
         $6 == "./usr/bin/vexa" && $1 != "-rwxr-xr-x" {bad = 1; print "mode: " $0 > "/dev/stderr"}
         END {exit bad}' <<<"$listing" || die "owners or modes in $name"
    if command -v lintian >/dev/null; then
        lintian --fail-on error,warning "$pkg" >"$WORK/lintian.log" 2>&1 || die "lintian on $name: $(cat "$WORK/lintian.log")"
    fi
}
has_dep() { [[ ", $1," == *", $2 "* || ", $1," == *", $2,"* ]]; }

check_common "$deb" vexa "$(main_files)"
# The description names what a user comes for besides the menu.
description=$(dpkg-deb -f "$deb" Description)
for said in "vexa --switch" "image tool"; do
    grep -qF "$said" <<<"$description" || die "vexa's description does not name $said"
done
depends=$(dpkg-deb -f "$deb" Depends)
# The libraries computed from the binary (which carries its C++ library), and
# no font, no font renderer, no inflater (the patterns are built in) and no
# SDL: the window is the other package's.
for dep in libc6 libpng16-16; do
    has_dep "$depends" "$dep" || die "Depends lacks $dep: $depends"
done
for dep in xfonts-shinonome libfreetype6 libdeflate0 libsdl2-2.0-0; do
    if has_dep "$depends" "$dep"; then die "Depends names $dep: $depends"; fi
done
if [ -n "$WINDOW" ]; then
    [ "$(dpkg-deb -f "$deb" Recommends)" = "vexa-window (= $version)" ] ||
        die "vexa's Recommends: $(dpkg-deb -f "$deb" Recommends)"
    check_common "$window_deb" vexa-window "$(window_files | sort)"
    window_depends=$(dpkg-deb -f "$window_deb" Depends)
    for dep in "vexa (= $version)" libsdl2-2.0-0; do
        has_dep "$window_depends" "$dep" || die "vexa-window's Depends lacks $dep: $window_depends"
    done
fi
command -v lintian >/dev/null || echo "note: lintian is not installed; the packages were not checked with it"

# vexa alone: headless runs and the tool work; a window run says why not.
dpkg -x "$deb" "$WORK/root"
# The page is the whole page, its module inside (tests/web runs it).
[ -z "$PAGE" ] || grep -q 'id="vexa-packed-wasm"' "$WORK/root/usr/share/doc/vexa/vexa.html" ||
    die "the package's vexa.html does not carry its module"
run_installed "$WORK/root/usr"
status=0
DISPLAY=${DISPLAY:-:0} "$WORK/root/usr/bin/vexa" --drive "A=$WORK" 'A:\ZORVIK' >"$WORK/out" 2>"$WORK/err" || status=$?
[ "$status" -eq 2 ] && grep -q "cannot open a window (the window is not installed: the package vexa-window brings it" \
    "$WORK/err" && grep -q -- "--switch windows|dos" "$WORK/err" ||
    die "vexa without vexa-window: status $status, $(cat "$WORK/err")"
"$WORK/root/usr/bin/vexa" image new fdi "$WORK/new.fdi" && [ -s "$WORK/new.fdi" ] ||
    die "the installed image tool made no image"
# And with the window's package unpacked beside it: its module where the binary looks.
if [ -n "$WINDOW" ]; then
    dpkg -x "$window_deb" "$WORK/root"
    for module in vexa-desktop.so vexa-desktop-sdl.so; do
        [ -f "$WORK/root/usr/lib/vexa/modules/$module" ] || die "vexa-window put no $module in usr/lib/vexa/modules"
    done
    run_installed "$WORK/root/usr"
fi

# `cmake --install` into a prefix: the same files.
"$CMAKE" --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$WORK/install.log")"
files=$(cd "$WORK/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$files" = "$(expected_files)" ] || die "the installed files differ: $(diff <(expected_files) - <<<"$files" || true)"
run_installed "$WORK/prefix"
echo "packages $(cd "$WORK/pkg" && ls -- *.deb | tr '\n' ' ')and the prefix install pass"
