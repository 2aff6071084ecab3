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
  # Wine's server and its own services outlive a
  # program and are shared by the next. Started here without output, they
  # never hold a caller's pipe open, which would keep ctest waiting on a
  # program that has ended. They go a minute after the last program.
  "$wineserver" -p60 </dev/null >/dev/null 2>&1 || true
  timeout 120 "$wine" wineboot </dev/null >/dev/null 2>&1 || true
) 9>"$WINEPREFIX.lock"

# Windows programs end their lines with CR LF on a pipe; ctest and the
# checks read Linux lines.
"$wine" "$@" | tr -d '\r'
