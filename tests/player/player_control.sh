# The player's process and its windows on the test's X server (bare, unless
# the test starts a window manager), for the player tests (sourced): that
# server and a work folder of the test's own, and the player's process,
# player_pid, watched; failures go through the test's own fail.

source "$(dirname "${BASH_SOURCE[0]}")/../support/window_manager.sh"

# own_display "$0" "$@": runs the calling script again on an X server of its
# own, unless it is on one already.
own_display() {
  if [ -z "${VEXLO_OWN_DISPLAY:-}" ]; then
    VEXLO_OWN_DISPLAY=1 exec bash "$(dirname "${BASH_SOURCE[0]}")/../support/test_display.sh" bash "$@"
  fi
}

# display_test_start "$0" "$@": the calling script again on an X server of
# its own, then a temporary folder `work`, removed at exit with the player.
display_test_start() {
  own_display "$@"
  work=$(mktemp -d)
  player_pid=""
  trap display_test_cleanup EXIT
}

display_test_cleanup() {
  [ -n "$player_pid" ] && kill -KILL "$player_pid" 2>/dev/null
  # A folder the test made read-only would keep its files.
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}

# show_logs NAME FILE: the player's output, then the log FILE under NAME.
show_logs() {
  echo "--- player output"; cat "$work/player.log" 2>/dev/null
  echo "--- $1 output"; cat "$2" 2>/dev/null
}

# terminate_player: SIGTERM, then the player's exit status in player_status
# once it has exited; fails when it is still running after 60 s.
terminate_player() {
  player_status=""
  kill -TERM "$player_pid"
  for _ in $(seq 1 600); do
    if ! kill -0 "$player_pid" 2>/dev/null; then
      wait "$player_pid"
      player_status=$?
      break
    fi
    sleep 0.1
  done
  [ -n "$player_status" ] || fail "the player did not exit within 60 s of SIGTERM"
  player_pid=""
}

# window ID of a top-level window with this exact name, or with this name
# followed by " - " and more (the player names its sample so), or nothing;
# the topmost when there are several
window_named() {
  windows_named "$1" | head -n 1
}

# every such window, topmost first, one a line
windows_named() {
  xwininfo -root -tree 2>/dev/null |
    awk -v name="\"$1\":" -v named="\"$1 - " 'index($0, name) || index($0, named) { print $1 }'
}

wait_for_window() {
  local name="$1" id=""
  for _ in $(seq 1 600); do
    kill -0 "$player_pid" 2>/dev/null || fail "the player exited before showing \"$name\""
    id=$(window_named "$name")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  fail "no window \"$name\" within 60 s"
}

# click_until WINDOW X Y NAME [NOT]: clicks until a window NAME (other than
# NOT) shows. A click that lands before the window takes input is lost.
click_until() {
  local window="$1" x="$2" y="$3" wanted="$4" other="${5:-}" id=""
  for _ in $(seq 1 50); do
    xdotool mousemove --window "$window" "$x" "$y" click 1
    for _ in $(seq 1 10); do
      id=$(window_named "$wanted")
      [ -n "$id" ] && [ "$id" != "$other" ] && { echo "$id"; return 0; }
      sleep 0.1
    done
  done
  fail "no window \"$wanted\" after clicking"
}

window_height() { xwininfo -id "$1" | awk '/Height:/ { print $2 }'; }

# choose_file NAME_OR_PATH: Options, "Open Sample..." (the second item), the
# file typed into the chooser's file box; Return once shows it, once opens it.
choose_file() {
  local main menu dialog
  main=$(wait_for_window Vexlo) || exit 1
  menu=$(click_until "$main" 37 14 menu) || exit 1
  dialog=$(click_until "$menu" 60 34 "Open a sample") || exit 1
  choose_in_dialog "$dialog" "Open a sample" "$1"
}

# choose_in_dialog WINDOW TITLE NAME_OR_PATH: the file typed into the file
# box of JUCE's chooser window; Return once shows it, once opens it.
choose_in_dialog() {
  local dialog="$1" name="$2"
  shift 2
  sleep 0.5
  xdotool mousemove --window "$dialog" 300 436 click 1
  sleep 0.3
  xdotool type --delay 10 "$1"
  sleep 0.3
  xdotool key Return
  sleep 0.5
  for _ in $(seq 1 10); do
    xdotool key Return
    for _ in $(seq 1 20); do
      [ -z "$(window_named "$name")" ] && return 0
      sleep 0.1
    done
  done
  fail "the chooser did not close on $1"
}
