#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own
# (VEXLO_WINEPREFIX, by default build/wineprefix of the clone), never the
# user's ~/.wine, and passes on its exit status. The prefix is made once, by
# the first caller, while any others wait for it.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="${VEXLO_WINEPREFIX:-$(cd "$here/../.." && pwd)/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers (nothing here needs .NET or a browser), and no
# debugger: a program that crashes ends with its error, and no dialog waits
# for a click.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64
# Wine turns Windows file names into Unix ones through the locale's
# character set: in the POSIX locale of a bare machine it cannot create the
# checks' Cyrillic, Japanese or German names. Whatever the caller's locale,
# the checks run in a UTF-8 one.
export LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.vexlo-ready" ]; then
    # Making a prefix takes a while on a slow machine; later runs reuse it.
    timeout 600 "$wine" wineboot --init </dev/null >/dev/null 2>&1
    timeout 120 "$wineserver" -w || true
    touch "$WINEPREFIX/.vexlo-ready"
  fi
) 9>"$WINEPREFIX.lock"

# Wine's server and services outlive the program that started them and
# keep its output open: writing it to files, rather than a caller's pipe,
# keeps ctest from waiting on a program that has ended. Windows programs end
# their lines with CR LF; ctest and the checks read Linux lines.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$wine" "$@" </dev/null >"$out" 2>"$err" || status=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit "$status"
