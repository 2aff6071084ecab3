#!/usr/bin/env bash
# The player on a PipeWire session of the test's own, through PipeWire's
# libjack (as `pw-jack` runs it): its own runtime folder, configuration and
# session bus, `pipewire` and `wireplumber` with a null sink as the only
# device, and no desktop services. Notes come from jack_midiseq and are
# recorded at the player's ports (and at the sink's monitor) by
# vexlo-jack-capture. One scenario per run:
#   quantum        the graph's quantum goes 256 -> 1024 -> 64 -> 128 -> 2048
#                  while notes play (at 22050 Hz): every note at its pitch
#                  and on its frames, no silent cycle;
#   rate           clock.force-rate 44100, then 48000 again: the notes at
#                  their pitch at both rates (the player's own rate is
#                  checked by the capture, a client that joins at the
#                  graph's rate), and the audio settings' "Sample rate:" box
#                  shows another rate at 44100 and the first one again at
#                  48000;
#   restart        pipewire and wireplumber killed (SIGKILL) while a note is
#                  held, and started again: the player says so, its ports
#                  are back within 5 s, its outputs connected to the sink,
#                  no note sounds by itself, and notes play at their pitch;
#   late-manager   wireplumber started 3 s after pipewire (the sink's ports
#                  come with it): the outputs are connected once the sink
#                  exists, and it sounds;
#   two-players    two players through two restarts: each keeps its name,
#                  as the sample each plays tells.
#   pipewire_session_test.sh PLAYER CAPTURE SCENARIO
set -uo pipefail

for tool in pipewire wireplumber pw-metadata pw-jack dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool (Debian's pipewire, wireplumber, pipewire-bin, pipewire-jack, dbus)"; exit 77; }
done

# A session bus of the test's own, for wireplumber.
if [ -z "${VEXLO_OWN_SESSION_BUS:-}" ]; then
  export VEXLO_OWN_SESSION_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
scenario="${3:-}"
player_test_start "$0" "$@"

# Every JACK client of the test, the player, the sequencer, the capture and
# jack_lsp, uses PipeWire's libjack, as under pw-jack.
LD_LIBRARY_PATH="$(pw-jack sh -c 'echo "$LD_LIBRARY_PATH"')${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH

make_home
# PipeWire's libjack takes a JACK server name as the name of its remote.
unset JACK_DEFAULT_SERVER JACK_NO_START_SERVER
export XDG_RUNTIME_DIR="$work/runtime" GIO_USE_VFS=local
unset PIPEWIRE_REMOTE PULSE_SERVER
# Real-time priority only as the user's limits allow, never through RTKit or
# the desktop portal: there is neither on the session bus here. A user with
# no real-time limits would otherwise have every client's real-time module
# ask for them over D-Bus, fail, and leave what it allocated for it behind
# when it is unloaded (a leak LeakSanitizer reports in a module it can no
# longer name).
export DISABLE_RTKIT=1
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/test-sink.conf" <<'EOF'
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "test-sink"
      node.description = "Test sink"
      media.class      = Audio/Sink
      audio.position   = [ FL FR ]
    }
  }
]
EOF
sink="Test sink"

# PipeWire's default quantum; the checks allow a note to start within it.
block=1024
# Under ThreadSanitizer, PipeWire's hand-over of its buffers gives reports
# that its suppressions silence, but only once each stack is symbolized:
# on the real-time thread that takes longer than a cycle, and PipeWire
# plays that cycle without the client (it reports no xrun). Reports are
# still made without symbols, and still fail the test.
[ -n "${TSAN_OPTIONS:-}" ] && export TSAN_OPTIONS="$TSAN_OPTIONS:symbolize=0"
# PipeWire tells its JACK clients of no xrun: a recording a busy machine
# spoilt (a cycle the graph played without a client) is told only by the
# recording itself, so each is tried up to four times; a fault of the
# player's shows in all four.
xruns_unreported=1
pipewire_pid="" wireplumber_pid="" second_pid=""

session_cleanup() {
  [ -n "$second_pid" ] && kill -KILL "$second_pid" 2>/dev/null
  stop_process "$seq_pid"; seq_pid=""
  [ -n "$player_pid" ] && kill -KILL "$player_pid" 2>/dev/null
  stop_session
  player_cleanup
}
trap session_cleanup EXIT

# The session's log is where the shared checks look for xruns.
start_pipewire() {
  pipewire >>"$work/jackd.log" 2>&1 &
  pipewire_pid=$!
  local end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && return 0
    sleep 0.05
  done
  fail "pipewire did not start"
}

start_wireplumber() {
  wireplumber >>"$work/wireplumber.log" 2>&1 &
  wireplumber_pid=$!
}

# wait_for_sink SECONDS: the sink's playback ports, which come once the
# session manager has set the sink up.
wait_for_sink() { wait_for_port "$sink:playback_FR" "$1" || fail "no $sink ports within $1 s"; }

start_session() {
  start_pipewire
  start_wireplumber
  wait_for_sink 20
}

stop_session() {
  stop_process "$wireplumber_pid"; wireplumber_pid=""
  stop_process "$pipewire_pid"; pipewire_pid=""
}

kill_session() {
  kill -KILL "$wireplumber_pid" "$pipewire_pid" 2>/dev/null
  wait "$wireplumber_pid" "$pipewire_pid" 2>/dev/null
  wireplumber_pid="" pipewire_pid=""
  [ -n "$seq_pid" ] && kill -KILL "$seq_pid" 2>/dev/null
  wait "$seq_pid" 2>/dev/null
  seq_pid=""
}

set_setting() { timeout 10 pw-metadata -n settings 0 "$1" "$2" >/dev/null 2>&1 || fail "pw-metadata $1 $2 failed"; }
set_quantum() { set_setting clock.force-quantum "$1"; }

# wait_for_outputs_on_sink CLIENT SECONDS: out_1 on the sink's left input and
# out_2 on its right within SECONDS.
wait_for_outputs_on_sink() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$end" ]; do
    timeout 10 jack_lsp -c "$1:out_1" 2>/dev/null | grep -q "^   $sink:playback_FL\$" &&
      timeout 10 jack_lsp -c "$1:out_2" 2>/dev/null | grep -q "^   $sink:playback_FR\$" && return 0
    sleep 0.1
  done
  timeout 10 jack_lsp -c >&2
  fail "the outputs of $1 are not connected to $sink within $2 s"
}

# record_sink NAME: 2.5 s of the sink's monitor while the sequencer plays:
# the player's notes reach the device.
record_sink() {
  timeout 60 "$capture" --out "$work/$1.wav" --seconds 2.5 --audio "$sink:monitor_FL" --audio "$sink:monitor_FR" \
    --wait 20 >"$work/$1.out" 2>&1 || { cat "$work/$1.out" >&2; fail "the capture of the sink failed"; }
  python3 - "$work/$1.wav" <<'EOF' || fail "$1: the sink records silence"
import os, sys
sys.path.insert(0, os.path.join(os.environ["here"], "..", "support"))
from recording import read_float_wav
_, (left, right) = read_float_wav(sys.argv[1])
peaks = max(abs(x) for x in left), max(abs(x) for x in right)
print("the sink's loudest frames: %.3f left, %.3f right" % peaks)
sys.exit(0 if min(peaks) > 0.05 else 1)
EOF
}

# recorded_rate NAME: the rate the capture recorded NAME at.
recorded_rate() {
  python3 - "$work/$1.wav" <<'EOF'
import os, sys
sys.path.insert(0, os.path.join(os.environ["here"], "..", "support"))
from recording import read_float_wav
print(read_float_wav(sys.argv[1])[0])
EOF
}

# wait_for_rate RATE: the graph runs at RATE, as a JACK client sees it.
wait_for_rate() {
  local end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ]; do
    timeout 10 "$capture" --out "$work/rate.wav" --seconds 0.1 --audio "$sink:monitor_FL" --wait 5 >/dev/null 2>&1 &&
      [ "$(recorded_rate rate)" = "$1" ] && return 0
    sleep 0.2
  done
  fail "the graph does not run at $1"
}

quantum() {
  # At 22.05 kHz a cycle of 64 frames lasts 2.9 ms: a graph on a busy
  # machine still keeps most of its deadlines, even with a sanitizer's
  # player and capture in it (at 48 kHz, 1.3 ms, it drops cycles).
  rate=22050
  write_tone "$work/sample.wav" 441
  start_session
  set_setting clock.force-rate "$rate"
  wait_for_rate "$rate"
  set_quantum 256
  start_player "$work/sample.wav"
  start_long_notes
  record_across_sizes quanta 11 4 set_quantum 1024 64 128 2048
  set_quantum 0
  set_setting clock.force-rate 0
  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

# rate_box NAME: the settings dialog's "Sample rate:" box, from a capture of
# the dialog, as one line of pixel values.
rate_box() {
  xwd -id "$settings" -out "$work/$1.xwd" 2>/dev/null || fail "no capture of the settings"
  python3 - "$work/$1.xwd" <<'EOF'
import os, sys
sys.path.insert(0, os.path.join(os.environ["here"], "..", "support"))
from xwd_pixels import read_xwd
width, height, rows = read_xwd(sys.argv[1])
print(",".join("%d" % sum(pixel) for row in rows[150:174] for pixel in row[176:476]))
EOF
}

rate_change() {
  write_tone "$work/sample.wav" 441
  start_session
  start_player "$work/sample.wav"
  wait_for_outputs_on_sink Vexlo 10
  local main menu settings
  main=$(wait_for_window Vexlo) || exit 1
  menu=$(click_until "$main" 37 14 menu) || exit 1
  settings=$(click_until "$menu" 60 12 "Audio/MIDI Settings") || exit 1
  sleep 1
  local box_first box_44100 box_48000
  box_first=$(rate_box first)
  start_sequencer
  record_and_check "at 48000 first" 441

  # A graph let go of its forced rate keeps it until it has to change:
  # 48000 is forced too.
  local graph_rate
  for graph_rate in 44100 48000; do
    set_setting clock.force-rate "$graph_rate"
    wait_for_rate "$graph_rate"
    record_and_check "at $graph_rate" 441
    [ "$(recorded_rate "at $graph_rate")" = "$graph_rate" ] || fail "the recording at $graph_rate was made at another rate"
    if [ "$graph_rate" = 44100 ]; then box_44100=$(rate_box at-44100); else box_48000=$(rate_box at-48000); fi
  done
  set_setting clock.force-rate 0
  [ "$box_44100" != "$box_first" ] || fail "the settings show the same rate at 44100 as at 48000"
  [ "$box_48000" = "$box_first" ] || fail "the settings do not show the first rate again at 48000"
  echo "the settings' sample rate box changed at 44100 and came back at 48000"
  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

restart() {
  # Long enough that a note held across the restart would still sound.
  write_tone "$work/sample.wav" 441 30
  start_session
  start_player "$work/sample.wav"
  wait_for_outputs_on_sink Vexlo 10
  start_sequencer
  record_and_check "before the restart" 441
  stop_process "$seq_pid"; seq_pid=""

  # Note 60 from 1.5 s (once connected) held for 25 s: it sounds when the
  # session dies.
  start_midiseq held $((30 * rate)) $((3 * rate / 2)) 60 $((25 * rate))
  connect_ports held:out Vexlo:midi_in
  sleep 1.5
  expect_outputs "the held note" sounding
  record_sink "the held note"

  local lines_before
  lines_before=$(grep -c "the JACK server has gone" "$work/player.log")
  kill_session
  local end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ] && [ "$(grep -c "the JACK server has gone" "$work/player.log")" -le "$lines_before" ]; do
    sleep 0.1
  done
  [ "$(grep -c "the JACK server has gone" "$work/player.log")" -gt "$lines_before" ] ||
    fail "the player did not notice that PipeWire had gone"
  kill -0 "$player_pid" 2>/dev/null || fail "the player died with PipeWire"

  local started
  started=$(date +%s.%N)
  start_pipewire
  start_wireplumber
  wait_for_ports Vexlo 5 || fail "the player's ports did not come back within 5 s of PipeWire's start"
  python3 -c "import sys; print('the ports came back %.2f s after PipeWire started' % (float(sys.argv[2]) - float(sys.argv[1])))" \
    "$started" "$(date +%s.%N)"
  wait_for_sink 10
  wait_for_outputs_on_sink Vexlo 5
  expect_outputs "after the restart, nothing played" silent
  start_sequencer
  record_and_check "after the restart" 441
  record_sink "after the restart"
  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

late_manager() {
  write_tone "$work/sample.wav" 441
  start_pipewire
  local started=$SECONDS
  start_player "$work/sample.wav"
  timeout 10 jack_lsp 2>/dev/null | grep -q "^$sink:playback" && fail "the sink had its ports before the session manager ran"
  sleep $((3 - (SECONDS - started) > 0 ? 3 - (SECONDS - started) : 0))
  start_wireplumber
  wait_for_sink 20
  wait_for_outputs_on_sink Vexlo 5
  echo "the outputs are on the sink that came after the player"
  start_sequencer
  record_and_check "the sink that came late" 441
  record_sink "the sink that came late"
  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

# start_second_player FILE: a second player with a home of its own, as a
# second user session's would be.
start_second_player() {
  local preload="libX11.so.6" home="$work/second-home"
  [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ] && preload="$VEXLO_SANITIZER_RUNTIME $preload"
  write_jack_settings "$home/.config/Vexlo/Vexlo.settings"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" LD_PRELOAD="$preload" "$player" "$1" >>"$work/second.log" 2>&1 &
  second_pid=$!
}

two_players() {
  write_tone "$work/first.wav" 441
  write_tone "$work/second.wav" 330
  start_session
  start_player "$work/first.wav"
  start_second_player "$work/second.wav"
  wait_for_ports Vexlo-01 60 || { cat "$work/second.log" >&2; fail "the second player has no ports Vexlo-01:*"; }
  start_sequencer
  record_and_check "Vexlo first" 441
  player_client=Vexlo-01 record_and_check "Vexlo-01 first" 330

  for round in 1 2; do
    kill_session
    sleep 1
    start_pipewire
    start_wireplumber
    # Within a bound that tells only a player that never comes back: the
    # time is the restart case's to measure.
    wait_for_ports Vexlo 30 && wait_for_ports Vexlo-01 30 ||
      { timeout 10 jack_lsp >&2; echo "--- second player output" >&2; cat "$work/second.log" >&2; fail "the players' ports did not come back"; }
    wait_for_sink 10
    start_sequencer
    record_and_check "Vexlo after restart $round" 441
    player_client=Vexlo-01 record_and_check "Vexlo-01 after restart $round" 330
    stop_process "$seq_pid"; seq_pid=""
  done
  kill -TERM "$second_pid"; wait "$second_pid"
  local status=$?
  second_pid=""
  [ "$status" -eq 0 ] || fail "the second player exited with status $status"
  grep -E "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$work/second.log" && fail "sanitizer report (second player)"
  quit_player
}

export here
case "$scenario" in
  quantum) quantum ;;
  rate) rate_change ;;
  restart) restart ;;
  late-manager) late_manager ;;
  two-players) two_players ;;
  *) fail "unknown scenario \"$scenario\"" ;;
esac
echo "ok"
