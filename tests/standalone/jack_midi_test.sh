#!/usr/bin/env bash
# Plays the standalone player from JACK MIDI: a JACK server of the test's own
# with the dummy driver, the player started as `vexlo FILE` on it, jack_midiseq
# looping notes 60 and 72 into Vexlo:midi_in, and the player's outputs
# recorded by vexlo-jack-capture with the sequencer's events on the same
# frame clock. Every note must sound at the file's pitch times 2^((n-60)/12),
# start on the frame it was sent for (within one block), and leave silence
# after its release. Then SIGTERM must quit the player cleanly.
#   jack_midi_test.sh PLAYER CAPTURE
set -uo pipefail

player="$1"
capture="$2"
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${VEXLO_OWN_DISPLAY:-}" ]; then
  VEXLO_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

work=$(mktemp -d)
source "$here/player_support.sh"
trap player_cleanup EXIT

make_home
write_tone "$work/sample.wav" 441
start_jack
start_player "$work/sample.wav"
echo "--- the player's ports"
jack_lsp -t Vexlo 2>/dev/null

start_sequencer
record_and_check jack-midi 441
quit_player
echo "ok"
