#!/usr/bin/env bash
# The manual page against the program: it renders without a warning, its
# OPTIONS name exactly the options that `vexa --help` names, and the help
# ends on two examples and the pointer to the page.
#
# manual.sh VEXA MANUAL_SOURCE. Exit status 77: groff is missing.
set -euo pipefail

VEXA=$1 PAGE=$2
die() { echo "FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }

warnings=$(groff -man -ww -z "$PAGE" 2>&1) || die "groff failed: $warnings"
[ -z "$warnings" ] || die "groff warns: $warnings"
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$PAGE" 2>&1 >/dev/null) || die "man -l failed: $warnings"
    [ -z "$warnings" ] || die "man -l warns: $warnings"
fi

help=$("$VEXA" --help)
# Option lines of the help: "  -h,--help   text", "  --drive L=DIR ...   text".
help_options=$(awk '/^Options:/ {on = 1; next} on && /^  -/ {print $1} on && !/^  / {on = 0}' <<<"$help" |
    tr ',' '\n' | sort -u)
[ -n "$help_options" ] || die "no options found in --help: $help"
# The tags of the page's OPTIONS: the line after each .TP, its \- made plain.
page_options=$(awk '/^\.SH / {on = ($2 == "OPTIONS")} on && prev == ".TP" {print} {prev = $0}' "$PAGE" |
    sed 's/\\-/-/g; s/\\f[BIRP]//g' | grep -oE '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sort -u)
[ "$page_options" = "$help_options" ] ||
    die "OPTIONS of $PAGE and --help differ (< page, > help): $(diff <(echo "$page_options") <(echo "$help_options") || true)"

tail=$(tail -n 4 <<<"$help")
mapfile -t last <<<"$tail"
[[ "${last[0]}" == "  vexa "* && "${last[1]}" == "  vexa "* && -z "${last[2]}" && "${last[3]}" == "See vexa(1)"* ]] ||
    die "--help does not end on two examples and 'See vexa(1)': $tail"
echo "the manual page names the $(wc -l <<<"$help_options") options of --help"
