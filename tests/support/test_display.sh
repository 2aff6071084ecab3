#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 1280 x 1024 at 24 bits, or
# the screen VEXLO_TEST_SCREEN names, e.g. 3840x2160x24), in a session of its
# own; whatever the command leaves running in that session is killed once it
# ends.
#
# With VEXLO_TEST_MONITOR=60hz the server is Xorg with its dummy driver
# instead, 1280 x 1024 at 60 Hz (xorg-dummy-60hz.conf): a display that, like
# a monitor, reports its refresh rate. Xvfb reports none, and JUCE then ticks
# each window's vblank timer at 100 Hz.
#
#   test_display.sh COMMAND [ARGUMENT...]
#
# The server picks a free display number itself (-displayfd) and says it
# once it accepts connections: many of these start at once in the suite, and
# a number picked from outside (as xvfb-run -a does) can be taken meanwhile.
#
# What can be left running: when JUCE makes its desktop on a bare X server
# it forks the process, with all its threads, to ask /usr/bin/gsettings for
# the desktop's theme. Under a sanitizer's runtime such a child can stop for
# good on a lock of the runtime's that another thread held at the fork; JUCE
# stops waiting after 200 ms, and the child would spin on a core to the end
# of the run.
set -uo pipefail

here=$(mktemp -d)
server="" session=""
cleanup() {
  [ -n "$session" ] && pkill -KILL -s "$session" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$here"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Only clients holding this cookie may connect, as with xvfb-run. The server
# reads its cookies from the file at start; the entry for the display it
# picks is added for the clients once the number is known.
cookie=$(mcookie)
export XAUTHORITY="$here/Xauthority"
xauth -q add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null

case "${VEXLO_TEST_MONITOR:-}" in
  "")
    Xvfb -displayfd 3 -screen 0 "${VEXLO_TEST_SCREEN:-1280x1024x24}" -nolisten tcp -auth "$XAUTHORITY" \
      3>"$here/display" >"$here/xvfb.log" 2>&1 & ;;
  60hz)
    # Xorg's own configuration folders are left out (-configdir), and it
    # needs no device or terminal of the machine's for this driver.
    /usr/lib/xorg/Xorg -displayfd 3 -noreset -novtswitch -nolisten tcp -auth "$XAUTHORITY" \
      -config "$(dirname "$0")/xorg-dummy-60hz.conf" -configdir "$here/no-config" -logfile "$here/xorg.log" \
      3>"$here/display" >"$here/xvfb.log" 2>&1 & ;;
  *) echo "test_display.sh: no monitor \"$VEXLO_TEST_MONITOR\" (60hz)" >&2; exit 2 ;;
esac
server=$!
for _ in $(seq 200); do
  grep -qE '^[0-9]+$' "$here/display" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if ! grep -qE '^[0-9]+$' "$here/display" 2>/dev/null; then
  echo "test_display.sh: the X server did not start:" >&2
  cat "$here/xvfb.log" "$here/xorg.log" 2>/dev/null >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$here/display")"
xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"

# A background job of a script leads no process group, so setsid runs the
# command itself as the leader of a new session: its process id is the
# session's. (Its standard input is /dev/null, as for any such job.)
setsid "$@" &
session=$!
wait "$session"
