#!/usr/bin/env bash
# Starts the standalone player on an X server with no window manager and no
# audio device (no sound card, no JACK server), checks that its window shows
# the plug-in's editor, opens its audio settings, then sends SIGTERM and
# expects a clean exit: status 0, settings saved, no sanitizer report.
#   standalone_test.sh PLAYER
set -uo pipefail

player="$1"
here="$(cd "$(dirname "$0")" && pwd)"
pixels="$here/../support/xwd_pixels.py"
source "$here/player_control.sh"

# A display of its own: the test clicks into the window, so no other test's
# window may lie on top of it.
display_test_start "$0" "$@"

fail() {
  {
    echo "FAIL: $*"
    echo "--- player output"
    cat "$work/player.log"
  } >&2
  exit 1
}

# The player's settings go to a home of its own; JACK must not start a server.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="vexlo-test-$$"
mkdir -p "$HOME"

# JUCE loads libX11 itself and unloads it at exit, after which LeakSanitizer
# finds the memory that libX11's own globals held unreachable. Loaded up
# front, libX11 stays mapped to the end. A sanitizer's runtime must come
# first in the process.
preload="libX11.so.6"
if [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ]; then
  preload="$VEXLO_SANITIZER_RUNTIME $preload"
fi

LD_PRELOAD="$preload" "$player" >"$work/player.log" 2>&1 &
player_pid=$!

main=$(wait_for_window Vexlo) || exit 1

# The editor (600 x 400) fills the window below the title bar, painted in its
# own waveform background: a dark grey-blue gradient whose green stays close
# to its red. The standalone window's own background (50, 62, 68) does not
# pass that test, so an empty window would fail it. The window is looked up
# again each time: the first one found may not be the one that stays.
editor_share=0
deadline=$((SECONDS + 60))   # a sanitizer build maps and paints slowly
while [ $SECONDS -lt $deadline ]; do
  main=$(window_named Vexlo)
  : >"$work/main.xwd"
  [ -n "$main" ] && xwd -id "$main" -silent >"$work/main.xwd" 2>"$work/xwd.err"
  if [ -s "$work/main.xwd" ]; then
    read -r width height < <(python3 "$pixels" "$work/main.xwd" size)
    editor_share=$(python3 "$pixels" "$work/main.xwd" share-where \
      "max(r, g, b) < 90 and b - r >= 6 and abs(g - r) <= 4")
    python3 -c "import sys; sys.exit(0 if float('$editor_share') >= 0.6 else 1)" && break
  fi
  sleep 0.1
done

echo "window   ${width:-?} x ${height:-?}, editor background on $editor_share of it"
if ! [ "${width:-0}" -ge 600 ] || ! [ "${height:-0}" -ge 400 ]; then
  { echo "--- the windows"; xwininfo -root -tree; echo "--- xwd of ${main:-no window}"; cat "$work/xwd.err" 2>/dev/null; } >&2
  fail "the window is smaller than the editor"
fi
python3 -c "import sys; sys.exit(0 if float('$editor_share') >= 0.6 else 1)" ||
  fail "the window does not show the editor (editor background on $editor_share of it)"
text_share=$(python3 "$pixels" "$work/main.xwd" share-where "min(r, g, b) > 200")
python3 -c "import sys; sys.exit(0 if float('$text_share') > 0.0005 else 1)" ||
  fail "no light text in the window (the editor's labels are missing)"

# Options (left of the title bar), then the first item, "Audio/MIDI Settings...".
# A click that lands before the window takes input is lost: click_until retries.
menu=$(click_until "$main" 37 14 menu) || exit 1
settings=$(click_until "$menu" 60 12 "Audio/MIDI Settings") || exit 1

# With no device JUCE's form would hold only the device type and the MIDI
# inputs (161 px); the player picks a device type, so the form also has the
# output row that reads "<< none >>".
settings_height=$(xwininfo -id "$settings" | awk '/Height:/ { print $2 }')
echo "settings ${settings_height} px high"
[ "$settings_height" -gt 180 ] || fail "the settings show no output device row"

# SIGTERM with the modal settings dialog still open.
terminate_player
echo "exit     status $player_status"
[ "$player_status" -eq 0 ] || fail "the player exited with status $player_status"

if grep -E "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$work/player.log" >/dev/null; then
  fail "sanitizer report"
fi

# A clean quit saves the player's settings, the plug-in's state among them.
grep -q 'name="filterState"' "$HOME/.config/Vexlo/Vexlo.settings" 2>/dev/null ||
  fail "no saved settings in $HOME/.config/Vexlo/Vexlo.settings"
echo "ok"
