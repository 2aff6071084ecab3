#!/usr/bin/env bash
# The player through the changes of a JACK session, on a JACK server of the
# test's own (dummy driver), played from jack_midiseq and recorded by
# vexlo-jack-capture. One scenario per run:
#   buffer-sizes  the server's block size goes 256 -> 1024 -> 64 -> 2048 -> 16
#                 while notes play: every note at its pitch and on its frames,
#                 no silent cycle, a note held across a change ends on its
#                 note-off;
#   restart       the server is killed (SIGKILL) while a note is held and
#                 started again: the window and stderr say so, the player's
#                 ports come back within 5 s by themselves, the held note
#                 does not sound on and note 60 plays at its pitch;
#                 then the output device is switched to "<< none >>" and
#                 back to "JACK server" in the audio settings, and the player
#                 plays on;
#   late-server   the player starts before the server, and plays once it runs;
#   killed        the player is killed (SIGKILL) after an envelope change: the
#                 settings on disk are whole and the next start plays with
#                 the change;
#   bad-files     `vexlo FILE` with files it cannot open (missing, a folder,
#                 text named .wav, empty, a FIFO, a dangling link, an
#                 unreadable file): one line on stderr each, and the sample of
#                 the last session still plays, as it does after "Open
#                 Sample..." with a file no format reads, which a message box
#                 names; `vexlo -- -dash.wav` and `vexlo ./-dash.wav` load
#                 that file.
#   jack_session_test.sh PLAYER CAPTURE SCENARIO
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
scenario="${3:-}"
player_test_start "$0" "$@"

# start_player_process [ARGUMENT...]: the player, without waiting for its ports.
start_player_process() {
  local preload="libX11.so.6"
  [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ] && preload="$VEXLO_SANITIZER_RUNTIME $preload"
  LD_PRELOAD="$preload" "$player" "$@" >>"$work/player.log" 2>&1 &
  player_pid=$!
}

# wait_for_log TEXT SECONDS: TEXT in the player's output within SECONDS.
wait_for_log() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$end" ]; do
    grep -qF "$1" "$work/player.log" && return 0
    sleep 0.1
  done
  fail "the player did not say \"$1\" within $2 s"
}

# wait_for_title TITLE SECONDS: the player's window shows TITLE.
wait_for_title() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$end" ]; do
    [ -n "$(window_named "$1")" ] && return 0
    sleep 0.1
  done
  fail "no window titled \"$1\" within $2 s"
}

kill_jack_server() {
  kill -KILL "$jack_server_pid"
  wait "$jack_server_pid" 2>/dev/null
  jack_server_pid=""
  stop_process "$seq_pid"; seq_pid=""
}

set_block_size() { timeout 10 jack_bufsize "$1" >/dev/null 2>&1 || fail "jack_bufsize $1 failed"; }

buffer_sizes() {
  # At 22.05 kHz a cycle of 16 frames lasts 0.7 ms: a dummy-driver server on
  # a busy machine still keeps most of its deadlines, even with a sanitizer's
  # player in the graph.
  rate=22050
  make_home
  write_tone "$work/sample.wav" 441
  start_jack
  start_player "$work/sample.wav"
  start_long_notes

  record_across_sizes "block sizes" 14 6 set_block_size 1024 64 2048 16
  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

# choose_output_device SETTINGS first|last: the audio settings' "Device:"
# box (at 290, 69 of the dialog) opened, and its first item ("JACK server")
# or its last ("<< none >>") clicked.
choose_output_device() {
  local settings="$1" which="$2" popup="" y
  for _ in $(seq 1 20); do
    xdotool mousemove --window "$settings" 290 69 click 1
    for _ in $(seq 1 20); do
      popup=$(window_named menu)
      [ -n "$popup" ] && break 2
      sleep 0.1
    done
  done
  [ -n "$popup" ] || fail "the device box of the audio settings did not open"
  sleep 0.5
  y=12
  [ "$which" = last ] && y=$(($(window_height "$popup") - 12))
  xdotool mousemove --window "$popup" 60 "$y" click 1
  sleep 0.5
  [ -z "$(window_named menu)" ] || fail "the device box did not close on its $which item"
}

# The output device switched to "<< none >>" in the audio settings, which
# deletes the JACK device, and back to "JACK server".
switch_device_to_none_and_back() {
  local main menu settings end
  main=$(wait_for_window Vexlo) || exit 1
  menu=$(click_until "$main" 37 14 menu) || exit 1
  settings=$(click_until "$menu" 60 12 "Audio/MIDI Settings") || exit 1
  sleep 1
  choose_output_device "$settings" last
  end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ] && timeout 10 jack_lsp 2>/dev/null | grep -q '^Vexlo:'; do sleep 0.1; done
  kill -0 "$player_pid" 2>/dev/null || fail "the player died when its device was switched to none"
  timeout 10 jack_lsp 2>/dev/null | grep -q '^Vexlo:' && fail "the player's ports stayed with no device chosen"
  echo "no device: the player's ports are gone"
  choose_output_device "$settings" first
  wait_for_ports Vexlo 10 || fail "the player's ports did not come back with \"JACK server\" chosen again"
  echo "JACK server chosen again: the ports are back"
}

restart() {
  make_home
  # Long enough that a note held across the restart would still sound.
  write_tone "$work/sample.wav" 441 30
  start_jack
  start_player "$work/sample.wav"
  start_sequencer
  record_and_check "before the restart" 441
  stop_process "$seq_pid"; seq_pid=""

  # Note 60 from 1 s (once connected), held for 25 s when the server dies.
  start_midiseq seq $((30 * rate)) "$rate" 60 $((25 * rate))
  timeout 10 jack_connect seq:out Vexlo:midi_in 2>/dev/null || fail "could not connect seq:out to Vexlo:midi_in"
  sleep 1
  expect_outputs "the held note" sounding
  kill_jack_server
  wait_for_log "the JACK server has gone" 10
  wait_for_title "Vexlo - waiting for the JACK server" 10
  kill -0 "$player_pid" 2>/dev/null || fail "the player died with its server"

  start_jack
  local started=$SECONDS
  wait_for_ports Vexlo 5 || fail "the player's ports did not come back within 5 s of the server's start"
  echo "the ports came back $((SECONDS - started)) s after the server started"
  timeout 10 jack_lsp -c Vexlo:out_1 | grep -q 'system:playback_1' || fail "Vexlo:out_1 is not connected to system:playback_1 again"
  wait_for_title Vexlo 10
  expect_outputs "after the restart, nothing played" silent
  start_sequencer
  record_and_check "after the restart" 441

  # The crash was here: the device closed a client the server had dropped.
  stop_process "$seq_pid"; seq_pid=""
  switch_device_to_none_and_back
  start_sequencer
  record_and_check "after choosing the device again" 441

  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

late_server() {
  make_home
  write_tone "$work/sample.wav" 441
  use_jack_server "vexlo-player-test-$$"
  start_player_process "$work/sample.wav"
  wait_for_log "no JACK server is running" 60
  wait_for_title "Vexlo - waiting for the JACK server" 60
  start_jack
  wait_for_ports Vexlo 5 || fail "the player did not connect within 5 s of the server's start"
  wait_for_title Vexlo 10
  start_sequencer
  record_and_check "the server started after the player" 441
  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

# The attack knob (the first of the four, lower middle of the editor) turned
# up by a vertical drag: a slow attack, which a recording shows.
killed() {
  make_home
  write_tone "$work/sample.wav" 441
  start_jack
  start_player "$work/sample.wav"
  local main before after
  main=$(wait_for_window Vexlo) || exit 1
  sleep 1
  before=$(grep -o 'name="filterState" val="[^"]*"' "$settings_file")
  xdotool mousemove --window "$main" 286 377 mousedown 1
  for _ in $(seq 1 20); do xdotool mousemove_relative -- 0 -6; sleep 0.02; done
  xdotool mouseup 1
  local end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ]; do
    after=$(grep -o 'name="filterState" val="[^"]*"' "$settings_file")
    [ -n "$after" ] && [ "$after" != "$before" ] && break
    sleep 0.1
  done
  [ "$after" != "$before" ] || fail "the envelope change never reached $settings_file"
  sleep 0.5
  kill -KILL "$player_pid"; wait "$player_pid" 2>/dev/null; player_pid=""
  python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" "$settings_file" ||
    fail "the settings are damaged after SIGKILL"
  ls "$(dirname "$settings_file")"

  start_player
  start_sequencer
  timeout 10 jack_connect seq:out Vexlo:midi_in 2>/dev/null
  timeout 120 "$capture" --out "$work/attack.wav" --seconds 4.5 --audio Vexlo:out_1 --audio Vexlo:out_2 \
    --midi seq:out --midi-log "$work/attack.log" --wait 20 >"$work/attack.out" 2>&1 || fail "the capture failed"
  python3 - "$work/attack.wav" "$work/attack.log" <<'EOF' || fail "the restarted player does not play the envelope of before the kill"
import math, os, sys
sys.path.insert(0, os.path.join(os.environ["here"], "..", "support"))
from recording import notes_of, read_float_wav, read_midi_log
rate, (left, _) = read_float_wav(sys.argv[1])
notes = [(n, on, off) for n, _, on, off in notes_of(read_midi_log(sys.argv[2])) if off is not None]
rms = lambda a, b: math.sqrt(sum(x * x for x in left[a:b]) / max(1, b - a))
ok = bool(notes)
for note, on, off in notes:
    early, late = rms(on, on + rate // 50), rms(off - rate // 10, off)
    print("note %d: level %.4f in its first 20 ms, %.4f in its last 100 ms" % (note, early, late))
    ok = ok and late > 0.01 and early < 0.3 * late
sys.exit(0 if ok else 1)
EOF
  stop_process "$seq_pid"; seq_pid=""
  quit_player
}

bad_files() {
  make_home
  use_juce_chooser
  write_tone "$work/good.wav" 441
  write_tone "$work/-dash.wav" 330
  start_jack
  start_player "$work/good.wav"
  quit_player

  mkdir "$work/folder.wav"
  echo "not audio" >"$work/text.wav"
  : >"$work/empty.wav"
  mkfifo "$work/fifo.wav"
  ln -s "$work/nowhere.wav" "$work/link.wav"
  local cases=("$work/missing.wav|not found" "$work/folder.wav|not a regular file"
    "$work/text.wav|no format reads it" "$work/empty.wav|no format reads it"
    "$work/fifo.wav|not a regular file" "$work/link.wav|not found")
  # Root reads any file whatever its mode, but not a write-only sysctl.
  if [ "$(id -u)" -ne 0 ]; then
    write_tone "$work/locked.wav" 441; chmod 000 "$work/locked.wav"
    cases+=("$work/locked.wav|not readable")
  elif ! cat /proc/sys/vm/drop_caches >/dev/null 2>&1 && [ -f /proc/sys/vm/drop_caches ]; then
    cases+=("/proc/sys/vm/drop_caches|not readable")
  else
    echo "(no file here is unreadable to root: that case is left out)"
  fi

  local entry path reason
  for entry in "${cases[@]}"; do
    path="${entry%|*}" reason="${entry##*|}"
    start_player "$path"
    wait_for_log "vexlo: cannot open \"$path\": $reason" 30
    echo "$path: $reason"
    quit_player
  done
  [ "$(grep -c '^vexlo: cannot open' "$work/player.log")" -eq "${#cases[@]}" ] || fail "not one line for each file"

  start_player
  start_sequencer
  record_and_check "the last session's sample after the bad files" 441

  # Options > "Open Sample..." with a file no format reads: a message box
  # says so, and the sample loaded before plays on.
  choose_file "$work/text.wav"
  local box
  box=$(wait_for_window "Cannot open the sample") || exit 1
  echo "a window \"Cannot open the sample\" opened"
  for _ in $(seq 1 50); do
    [ -z "$(window_named "Cannot open the sample")" ] && break
    xdotool mousemove --window "$box" 20 20 click 1 key Return
    sleep 0.2
  done
  [ -z "$(window_named "Cannot open the sample")" ] || fail "the message box did not close"
  record_and_check "the sample kept after Open Sample failed" 441
  stop_process "$seq_pid"; seq_pid=""
  quit_player

  cd "$work" || fail "no $work"
  local name
  for arguments in "-- -dash.wav" "./-dash.wav"; do
    # shellcheck disable=SC2086
    start_player $arguments
    start_sequencer
    name="vexlo ${arguments//\//_}"
    record_and_check "$name" 330
    stop_process "$seq_pid"; seq_pid=""
    quit_player
  done
}

export here
case "$scenario" in
  buffer-sizes) buffer_sizes ;;
  restart) restart ;;
  late-server) late_server ;;
  killed) killed ;;
  bad-files) bad_files ;;
  *) fail "unknown scenario \"$scenario\"" ;;
esac
echo "ok"
