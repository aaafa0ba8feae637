#!/usr/bin/env bash
# scripts/install-deps.sh while another apt holds the package lock: it waits,
# says so once, and installs when the lock is free; an apt that fails for
# another reason fails it at once. apt-get, dpkg-query and sudo are stand-ins
# on the PATH, so nothing is installed.
#
# install_deps.sh SOURCE_DIR
set -euo pipefail
SOURCE=$1
die() { echo "FAIL: $*" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexa-install-deps.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"
# Nothing is installed; sudo runs its command as it is.
printf '#!/bin/sh\nexit 1\n' >"$WORK/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$WORK/bin/sudo"
# apt-get: refused for the lock the first LOCKED times, then it logs its words.
cat >"$WORK/bin/apt-get" <<'APT'
#!/bin/sh
n=$(cat "$WORK/calls" 2>/dev/null || echo 0)
echo $((n + 1)) >"$WORK/calls"
if [ "$n" -lt "$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
[ -n "$BROKEN" ] && { echo "E: Unable to locate package $BROKEN" >&2; exit 100; }
echo "apt-get $*" >>"$WORK/log"
APT
chmod +x "$WORK/bin/"*
export WORK

run() { PATH="$WORK/bin:$PATH" VEXA_APT_WAIT_STEP=0.05 bash "$SOURCE/scripts/install-deps.sh" >"$WORK/out" 2>&1; }

LOCKED=3 BROKEN="" run || die "it failed while another apt held the lock: $(cat "$WORK/out")"
[ "$(grep -c 'waiting for it to finish' "$WORK/out")" -eq 1 ] || die "it did not say once that it waits: $(cat "$WORK/out")"
grep -q '^apt-get update -qq$' "$WORK/log" && grep -q '^apt-get install -y -qq build-essential ' "$WORK/log" ||
  die "it did not update and install once the lock was free: $(cat "$WORK/log")"

rm -f "$WORK/calls" "$WORK/log"
status=0
LOCKED=0 BROKEN=nowhere run || status=$?
[ "$status" -ne 0 ] || die "an apt that failed for another reason did not fail it"
grep -q 'Unable to locate package nowhere' "$WORK/out" || die "apt's own words were not shown: $(cat "$WORK/out")"
! grep -q 'waiting' "$WORK/out" || die "it waited for a lock nobody held: $(cat "$WORK/out")"
echo "install-deps.sh waits for another apt's lock, and fails on any other failure"
