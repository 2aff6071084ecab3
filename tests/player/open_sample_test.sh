#!/usr/bin/env bash
# Opens samples in the standalone player the three ways a user can, and plays
# each from JACK MIDI to hear that it is the one loaded:
#   1. `vexlo FILE` at start;
#   2. Options > "Open Sample...": JUCE's file chooser, given a full path;
#   3. the sample library in ~/.local/share/Kelvor-Audio/Vexlo, from the
#      editor's "Vexlos" menu;
# then Options > "Reset to default state" leaves an instrument with no sample;
# then, in a second run, the chooser opens in the folder of the sample last
# opened, so a bare file name picks a file there; in a third, started with
# `vexlo FILE`, it opens in FILE's folder instead; and the player outlives
# its JACK server.
#   open_sample_test.sh PLAYER CAPTURE
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
chooser_test_start "$0" "$@"

write_tone "$work/samples/chosen.wav" 330
write_tone "$work/samples/second.wav" 392
write_tone "$work/samples/beside.wav" 262
write_tone "$work/elsewhere/given.wav" 330
write_tone "$work/elsewhere/beside.wav" 370
write_tone "$HOME/.local/share/Kelvor-Audio/Vexlo/Amy/library.wav" 294
play_start_sample

choose_file "$work/samples/chosen.wav"
record_and_check "Open Sample" 330

# The library: "Vexlos" (top right of the editor), the artist (the menu's
# last row, below the header and separator), which opens its submenu when
# the pointer rests on it, then the submenu's one instrument. A menu takes
# no click in its first moments on screen, and a busy machine (a sanitizer
# build) shows it late, so each step is tried until the menus close.
main=$(window_named Vexlo)
library=$(click_until "$main" 510 46 menu) || exit 1
for _ in $(seq 1 40); do
  menus=$(windows_named menu)
  [ -z "$menus" ] && break
  artist=$(grep -v "^$library\$" <<<"$menus" | head -n 1)
  if [ -z "$artist" ]; then
    xdotool mousemove --window "$library" 100 $(($(window_height "$library") - 12))
  else
    sleep 0.3
    xdotool mousemove --window "$artist" 40 $(($(window_height "$artist") / 2)) click 1
  fi
  sleep 0.5
done
[ -z "$(window_named menu)" ] || fail "the library menu did not close on its instrument"
record_and_check "library" 294

# Options, "Reset to default state" (the last item): a new instrument with no
# sample, which the player plays from then on.
main=$(window_named Vexlo)
menu=$(click_until "$main" 37 14 menu) || exit 1
sleep 0.3
xdotool mousemove --window "$menu" 60 $(($(window_height "$menu") - 14)) click 1
sleep 1
record_and_check "reset" 0
choose_file "$work/samples/chosen.wav"
record_and_check "Open Sample after the reset" 330

quit_player
grep -q "name=\"lastSampleFolder\" val=\"$work/samples\"" "$settings_file" ||
  fail "the settings do not keep the folder of the sample opened"

# A second run starts in that folder.
start_player
choose_file "second.wav"
record_and_check "Open Sample from the folder kept" 392
stop_process "$seq_pid"; seq_pid=""
quit_player

# A third, given a sample in another folder, starts in that one: its
# beside.wav plays, not the one in the folder kept.
start_player "$work/elsewhere/given.wav"
start_sequencer
record_and_check "vexlo FILE in another folder" 330
choose_file "beside.wav"
record_and_check "Open Sample from the folder of FILE" 370

# The server goes away under the player: it keeps running, and still quits
# cleanly.
stop_process "$seq_pid"; seq_pid=""
stop_jack_server
sleep 1
kill -0 "$player_pid" 2>/dev/null || fail "the player died with the JACK server"
quit_player
echo "ok"
