#!/usr/bin/env bash
# Plays the standalone player from JACK MIDI: a JACK server of the test's own
# with the dummy driver, the player started as `vexlo FILE` with no settings
# (it must find the server itself), jack_midiseq
# looping notes 60 and 72 into Vexlo:midi_in, and the player's outputs
# recorded by vexlo-jack-capture with the sequencer's events on the same
# frame clock. Every note must sound at the file's pitch times 2^((n-60)/12),
# start on the frame it was sent for (within one block), and leave silence
# after its release. Then SIGTERM must quit the player cleanly.
#   jack_midi_test.sh PLAYER CAPTURE
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
player_test_start "$0" "$@"

make_home none
write_tone "$work/sample.wav" 441
start_jack
start_player "$work/sample.wav"
echo "--- the player's ports"
jack_lsp -t Vexlo 2>/dev/null

start_sequencer
record_and_check jack-midi 441
quit_player
echo "ok"
