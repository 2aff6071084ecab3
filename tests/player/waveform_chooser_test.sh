#!/usr/bin/env bash
# The "Load" of the waveform's "Drop or Load" in the player: a real click on
# the waveform opens JUCE's file chooser (no zenity or kdialog on the PATH),
# a file typed into it loads, and note 60 from JACK MIDI then plays it at
# its own pitch. The chooser opens again in the folder of that sample, so a
# bare file name picks a file there.
#   waveform_chooser_test.sh PLAYER CAPTURE
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
chooser_test_start "$0" "$@"

# click_waveform: a click on the waveform, above the knobs (the editor
# fills the window below its menu bar), until the chooser shows.
click_waveform() {
  local main height
  main=$(wait_for_window Vexlo) || exit 1
  height=$(window_height "$main")
  click_until "$main" 300 $((height - 400 + 200)) "Load a sample"
}

write_tone "$work/chosen samples/chosen #1.wav" 330
write_tone "$work/chosen samples/second.wav" 392
play_start_sample

dialog=$(click_waveform) || exit 1
choose_in_dialog "$dialog" "Load a sample" "$work/chosen samples/chosen #1.wav"
record_and_check "chosen from a click on the waveform" 330

dialog=$(click_waveform) || exit 1
choose_in_dialog "$dialog" "Load a sample" "second.wav"
record_and_check "chosen by name in the folder of the last sample" 392

quit_player
echo "ok"
