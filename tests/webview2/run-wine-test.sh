#!/bin/sh
# Runs one Windows check program under Wine: run-wine-test.sh DESKTOP WORK PROGRAM [ARGS...].
# DESKTOP is the size of Wine's virtual desktop (e.g. 1600x1000) on an Xvfb display of its own;
# WORK is the test's folder, emptied first, which the program gets as its first argument (as
# Z:...) and where it writes check.log, ending with the line PASS when every check held. Where
# the system gives private network namespaces (as root), the program runs on a loopback of its
# own, so the host's agent port is its own. Wine's own skip (status 77) is passed on.
set -u
desktop=$1 work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
: "${MORVEX_WINE_RUN:?set MORVEX_WINE_RUN to cmake/wine-run.sh}"

# shellcheck disable=SC1003 # a backslash, not an escaped quote
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

rm -rf "$work"
mkdir -p "$work"
command -v Xvfb >/dev/null 2>&1 || { echo "SKIPPED: Xvfb is not installed" >&2; exit 77; }

# The display: Xvfb picks a free number and writes it to the pipe.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "Xvfb did not start (see $work/xvfb.log)" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

network=""
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare --net true 2>/dev/null; then
  network="unshare --net $here/../private-network"
fi

# Wine's desktop stays open while any program runs in it, and waits on a program that never
# started: the check program must be there, and the whole run has a ceiling.
[ -f "$1" ] || { echo "no check program $1" >&2; exit 1; }
program=$(windows_path "$1")
shift
started=$(date +%s)
# shellcheck disable=SC2086
timeout -k 5 150 $network "$MORVEX_WINE_RUN" explorer "/desktop=morvex-test,$desktop" \
  "$program" "$(windows_path "$work")" "$@"
status=$?
echo "wine ran $(($(date +%s) - started)) s" >&2
[ $status -eq 77 ] && exit 77
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "Wine did not end within 150 s: ended" >&2
  wineserver -k >/dev/null 2>&1
fi
if [ ! -f "$work/check.log" ]; then
  echo "the check program wrote no check.log (Wine's status $status)" >&2
  exit 1
fi
cat "$work/check.log"
[ "$(tail -n 1 "$work/check.log")" = PASS ] || exit 1
exit 0
