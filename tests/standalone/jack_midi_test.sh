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

rate=48000
block=256
work=$(mktemp -d)
jackd_pid="" player_pid="" seq_pid=""

stop() { [ -n "$1" ] && kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
cleanup() {
  stop "$seq_pid"
  [ -n "$player_pid" ] && kill -KILL "$player_pid" 2>/dev/null
  stop "$jackd_pid"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  {
    echo "FAIL: $*"
    echo "--- player output"; cat "$work/player.log" 2>/dev/null
    echo "--- jackd output"; cat "$work/jackd.log" 2>/dev/null
  } >&2
  exit 1
}

# A server, a home and settings of the test's own: whatever JACK servers or
# player settings the machine holds, this test never meets them. The saved
# settings choose the player's JACK device, as choosing it once in the
# player's audio settings does.
export JACK_DEFAULT_SERVER="vexlo-midi-test-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME/.config"
cat >"$HOME/.config/Vexlo.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="JACK server"/>
  </VALUE>
</PROPERTIES>
EOF

# The sample: 2 s of a 441 Hz cosine at half scale, so that a note's first
# frame is already loud.
python3 - "$work/sample.wav" "$rate" <<'EOF'
import math, struct, sys, wave
path, rate = sys.argv[1], int(sys.argv[2])
with wave.open(path, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(16383 * math.cos(2 * math.pi * 441 * i / rate)))
                           for i in range(2 * rate)))
EOF

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "$block" >"$work/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 20 >/dev/null 2>&1 || fail "the JACK server did not start"

preload="libX11.so.6"
if [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ]; then
  preload="$VEXLO_SANITIZER_RUNTIME $preload"
fi

LD_PRELOAD="$preload" "$player" "$work/sample.wav" >"$work/player.log" 2>&1 &
player_pid=$!

ports=""
for _ in $(seq 1 600); do
  kill -0 "$player_pid" 2>/dev/null || fail "the player exited"
  ports=$(jack_lsp -t 2>/dev/null)
  grep -q '^Vexlo:midi_in$' <<<"$ports" && break
  sleep 0.1
done
echo "--- the player's ports"
jack_lsp -t Vexlo 2>/dev/null
grep -A1 '^Vexlo:midi_in$' <<<"$ports" | grep -q 'midi' || fail "no JACK MIDI input Vexlo:midi_in"
for out in out_1 out_2; do
  grep -A1 "^Vexlo:$out\$" <<<"$ports" | grep -q 'audio' || fail "no JACK audio output Vexlo:$out"
done

# A 2 s loop: note 60 from 0.25 s for 0.5 s, note 72 from 1.25 s for 0.5 s.
# Its frames are the sequencer's own; the capture logs them as they leave.
jack_midiseq seq $((2 * rate)) $((rate / 4)) 60 $((rate / 2)) $((5 * rate / 4)) 72 $((rate / 2)) >/dev/null 2>&1 &
seq_pid=$!
for _ in $(seq 1 100); do
  jack_lsp 2>/dev/null | grep -q '^seq:out$' && break
  sleep 0.1
done
jack_connect seq:out Vexlo:midi_in || fail "could not connect seq:out to Vexlo:midi_in"

# Connected before the capture starts: every note-on in its log reached the player.
"$capture" --out "$work/capture.wav" --seconds 4.5 --audio Vexlo:out_1 --audio Vexlo:out_2 \
  --midi seq:out --midi-log "$work/capture.log" --wait 20 >"$work/capture.out" 2>&1 ||
  { cat "$work/capture.out" >&2; fail "the capture failed"; }

python3 "$here/jack_midi_check.py" "$work/capture.wav" "$work/capture.log" "$block" 441 || fail "the recording is wrong"

stop "$seq_pid"; seq_pid=""

kill -TERM "$player_pid"
status=""
for _ in $(seq 1 600); do
  if ! kill -0 "$player_pid" 2>/dev/null; then
    wait "$player_pid"
    status=$?
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "the player did not exit within 60 s of SIGTERM"
player_pid=""
[ "$status" -eq 0 ] || fail "the player exited with status $status"

if grep -E "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$work/player.log" >/dev/null; then
  fail "sanitizer report"
fi
echo "ok"
