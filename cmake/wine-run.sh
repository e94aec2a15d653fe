#!/bin/sh
# Runs a cross-built Windows program under Wine: wine-run.sh PROGRAM [ARGS...]. With no
# program it only makes the prefix ready. The prefix is the one named by WINEPREFIX (the build
# folder's own; never ~/.wine) and is made on first use. When Wine cannot start here, it says
# so and exits 77, which the tests declare as their skip code: a skip, never a pass.
#
# After the program, every process left in the prefix is ended (Wine's helpers, and the console
# hosts of ended children, can outlive it and would hold the caller's output open). Tests that
# use one prefix must therefore not run at the same time: they share a CTest resource lock.
set -u

skip() {
  echo "SKIPPED: $* - the Windows tests did not run" >&2
  exit 77
}

if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: set WINEPREFIX to the prefix to use" >&2
  exit 2
fi
# Wine's messages are off, but for its errors about a process's address space: they say why a
# started program ended before it ran (such as "failed to map the shared user data", which a
# Wine without its preloader meets now and then; see docs/windows.md).
export WINEDEBUG=-all,err+virtual
# No Mono and no Gecko: their installers would ask for downloads, and no test needs them. No
# menu builder: it would copy every shortcut made in the prefix into the Linux user's own menu
# (~/.local/share/applications).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
command -v wine >/dev/null 2>&1 || skip "wine is not installed"

if [ ! -f "$WINEPREFIX/.morvex-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.morvex-ready" ]; then
      echo "wine-run.sh: preparing the Wine prefix $WINEPREFIX (once)" >&2
      if wine wineboot --init >"$WINEPREFIX.log" 2>&1 && wineserver -w; then
        touch "$WINEPREFIX/.morvex-ready"
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
  [ -f "$WINEPREFIX/.morvex-ready" ] || skip "Wine cannot start here (see $WINEPREFIX.log)"
fi

[ "$#" -eq 0 ] && exit 0
wine "$@"
status=$?
wineserver -k >/dev/null 2>&1
exit $status
