#!/usr/bin/env bash
# Real drags into the player from another process, on a desktop with a
# window manager: a GTK drag source offering text/uri-list as file managers
# do, the mouse moved in steps by xdotool. Drops on the waveform, the menu
# strip and the knob panel all load; a refused drop (a text file, a folder
# named like a sound) leaves the loaded sample and does not spoil the next
# drop, which comes in straight over the same part of the window; names
# with spaces, '#', '+', '%' and UTF-8 load. The player's title names the sample
# it holds, which is how the test reads what loaded.
#   desktop_drop_test.sh PLAYER
set -uo pipefail

player="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/desktop_support.sh"
desktop_start "$0" "$@"
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  { echo "SKIPPED: no python3-gi with GTK 3 (scripts/setup.sh installs it)"; exit 77; }

samples="$work/samples"
mkdir -p "$samples/folder.wav"
echo "not audio" >"$samples/notes.txt"
for name in "plain.wav" "two words.wav" "take #2+1.wav" "100% dry.wav" "Grüße ünd 音.wav"; do
  sox -n -r 48000 -c 1 -b 16 "$samples/$name" synth 0.5 sine 440 vol 0.5 || fail "sox could not write $name"
done

start_desktop_player
start_drag_source
geometry "$main"
# The editor fills the window's bottom 400 pixels (a menu bar lies above it).
top=$((Y + HEIGHT - 400))
left=$X

# part  x  y  (in the editor)  file  expected title end ("-": unchanged)
cases=(
  "waveform  12 150 plain.wav         plain.wav"
  "waveform  12 150 notes.txt         -"
  "waveform  12 150 two_words.wav     two_words.wav"
  "strip     12 20  folder.wav        -"
  "strip     12 20  take_#2+1.wav     take_#2+1.wav"
  "knobs     12 380 notes.txt         -"
  "knobs     12 380 100%_dry.wav      100%_dry.wav"
  "waveform  300 150 Grüße_ünd_音.wav Grüße_ünd_音.wav"
)

loaded=""
for c in "${cases[@]}"; do
  read -r part x y file expected <<<"$c"
  file=${file//_/ } expected=${expected//_/ }
  drag_to $((left + x)) $((top + y)) "$samples/$file"
  if [ "$expected" = "-" ]; then
    sleep 1
    [[ "$(title)" == *"- $loaded" ]] || fail "refused $file on the $part: the title is now \"$(title)\", not naming $loaded"
    echo "ok: $file refused on the $part, $loaded still loaded"
  else
    wait_for_title "- $expected" || fail "$file dropped on the $part did not load (title \"$(title)\")"
    loaded="$expected"
    echo "ok: $file dropped on the $part loaded"
  fi
done

kill -0 "$player_pid" 2>/dev/null || fail "the player died"
terminate_player
[ "$player_status" -eq 0 ] || fail "the player exited with status $player_status"
echo "ok"
