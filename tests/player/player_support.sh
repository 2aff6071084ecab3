# Shared by the player's JACK tests (sourced): a JACK server, a home and
# settings of the test's own, the player started on that server, a looping
# sequencer into its MIDI input, and a recording checked note by note.
# Whatever JACK servers or player settings the machine holds, the tests never
# meet them. The caller sets `here` and calls player_test_start first.

source "$(dirname "${BASH_SOURCE[0]}")/../support/jack_server.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/player_settings.sh"
source "$(dirname "${BASH_SOURCE[0]}")/player_control.sh"

# isolate "$0" "$@": runs the calling script again, first in a mount
# namespace with a /dev/shm of its own (see jack_isolate), then on an X
# server of its own.
isolate() {
  jack_isolate "$@"
  own_display "$@"
}

# player_test_start "$0" PLAYER CAPTURE: the start every player test shares:
# isolated, the player and capture programs named, a temporary folder `work`
# removed at exit with everything the test started, and a watchdog.
player_test_start() {
  isolate "$@"
  player="$2"
  capture="$3"
  work=$(mktemp -d)
  trap player_cleanup EXIT
  start_watchdog
}

# chooser_test_start "$0" PLAYER CAPTURE: the start of the tests that open
# samples with JUCE's file chooser: player_test_start, a home, JUCE's own
# chooser, and $work/start.wav (441 Hz) to start on. Which sample plays is
# their point, not its timing: cycles of 1024 frames give a busy machine
# more time for each.
chooser_test_start() {
  player_test_start "$@"
  make_home
  use_juce_chooser
  block=1024
  write_tone "$work/start.wav" 441
}

# use_juce_chooser: no zenity or kdialog on the player's PATH, which JUCE
# would run instead of its own chooser.
use_juce_chooser() {
  mkdir -p "$work/bin"
  player_path="$work/bin"
}

# play_start_sample: the server, and the player started as `vexlo FILE` on
# $work/start.wav, heard playing it from the sequencer.
play_start_sample() {
  start_jack
  start_player "$work/start.wav"
  start_sequencer
  record_and_check "vexlo FILE" 441
}

# A test still running after watchdog_seconds has hung: a run takes under a
# minute, and ctest's own limit would stop it without a word. The watchdog
# says what every process of the test is doing, then ends the test (the
# EXIT trap still cleans up).
watchdog_seconds=180
start_watchdog() {
  local test_shell=$$
  (
    sleep "$watchdog_seconds"
    {
      echo "FAIL: the test is still running after $watchdog_seconds s"
      describe_processes "$test_shell"
      show_logs jackd "$work/jackd.log"
    } >&2
    kill -TERM "$test_shell"
  ) &
  watchdog_pid=$!
}

# describe_processes SHELL: the processes of the test's session and its JACK
# server (which leaves the session), and the stacks of its programs (with
# gdb): where a player or server stands that has stopped.
describe_processes() {
  local select p
  select=(-s "$(ps -o sid= -p "$1" | tr -d ' ')")
  [ -n "$jack_server_pid" ] && select+=(-p "$jack_server_pid")
  echo "--- the test's processes"
  ps -o pid,ppid,stat,etimes,wchan:24,args "${select[@]}"
  command -v gdb >/dev/null || return 0
  for p in $(ps -o pid= "${select[@]}"); do
    case "$(cat "/proc/$p/comm" 2>/dev/null)" in bash|sleep|timeout|ps|"") continue ;; esac
    echo "--- stacks of $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
    timeout 20 gdb -p "$p" -batch -nx -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)'
  done
}

rate=48000
block=256
player_pid="" seq_pid=""

fail() { { echo "FAIL: $*"; show_logs jackd "$work/jackd.log"; } >&2; exit 1; }

stop_process() { [ -n "$1" ] && kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null; }

player_cleanup() {
  if [ -n "${watchdog_pid:-}" ]; then
    local sleeper
    sleeper=$(pgrep -P "$watchdog_pid" sleep)
    kill "$watchdog_pid" $sleeper 2>/dev/null
  fi
  stop_process "$seq_pid"
  [ -n "$player_pid" ] && kill -KILL "$player_pid" 2>/dev/null
  stop_jack_server
  rm -rf "$work"
}

# make_home [saved|none]: with "saved" (the default) the settings choose the
# player's JACK device, as choosing it once in its audio settings does; with
# "none" there are no settings, and the player must find the server itself.
# settings_file is where the player keeps them.
make_home() {
  use_jack_server "vexlo-player-test-$$"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
  unset XDG_DATA_HOME
  export XDG_DATA_DIRS="$work/system-data"
  settings_file="$XDG_CONFIG_HOME/Vexlo/Vexlo.settings"
  mkdir -p "$HOME/.config"
  [ "${1:-saved}" = none ] && return 0
  write_jack_settings "$settings_file"
}

# write_tone FILE HZ [SECONDS]: SECONDS (2 unless given) of a cosine at half
# scale, so that a note's first frame is already loud.
write_tone() {
  mkdir -p "$(dirname "$1")"
  python3 - "$1" "$rate" "$2" "${3:-2}" <<'EOF'
import math, struct, sys, wave
path, rate, hz, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
with wave.open(path, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(16383 * math.cos(2 * math.pi * hz * i / rate)))
                           for i in range(int(seconds * rate))))
EOF
}

start_jack() {
  start_jack_server "$work/jackd.log" "$rate" "$block" || fail "the JACK server did not start"
}

# start_player [ARGUMENT...]: the player on the test's server, its ports up;
# with the PATH player_path when that is set.
start_player() {
  local preload="libX11.so.6" ports=""
  if [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ]; then
    preload="$VEXLO_SANITIZER_RUNTIME $preload"
  fi

  env PATH="${player_path:-$PATH}" LD_PRELOAD="$preload" "$player" "$@" >>"$work/player.log" 2>&1 &
  player_pid=$!

  local end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    kill -0 "$player_pid" 2>/dev/null || fail "the player exited"
    ports=$(timeout 10 jack_lsp -t 2>/dev/null)
    grep -q '^Vexlo:midi_in$' <<<"$ports" && break
    sleep 0.1
  done
  grep -A1 '^Vexlo:midi_in$' <<<"$ports" | grep -q 'midi' || fail "no JACK MIDI input Vexlo:midi_in"
  for out in out_1 out_2; do
    grep -A1 "^Vexlo:$out\$" <<<"$ports" | grep -q 'audio' || fail "no JACK audio output Vexlo:$out"
  done
}

# quit_player: SIGTERM, then a clean exit with status 0 and no sanitizer report.
quit_player() {
  terminate_player
  [ "$player_status" -eq 0 ] || fail "the player exited with status $player_status"

  if grep -E "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$work/player.log" >/dev/null; then
    fail "sanitizer report"
  fi
}

# expect_outputs NAME silent|sounding: 1 s of the player's outputs, which
# must be silent (nothing plays it: no voice sounds by itself) or sounding
# (a held note).
expect_outputs() {
  timeout 60 "$capture" --out "$work/$1.wav" --seconds 1 --audio Vexlo:out_1 --audio Vexlo:out_2 \
    --wait 20 >"$work/$1.out" 2>&1 || { cat "$work/$1.out" >&2; fail "the capture failed"; }
  python3 - "$work/$1.wav" "$2" <<'EOF' || fail "$1: the player's outputs are not $2"
import os, sys
sys.path.insert(0, os.path.join(os.environ["here"], "..", "support"))
from recording import read_float_wav
_, (left, right) = read_float_wav(sys.argv[1])
loudest = max(max(abs(x) for x in left), max(abs(x) for x in right))
quietest = min(max(abs(x) for x in left), max(abs(x) for x in right))
print("%s: the loudest frame is %g" % (os.path.basename(sys.argv[1])[:-4], loudest))
sys.exit(0 if (loudest < 1e-5 if sys.argv[2] == "silent" else quietest > 0.05) else 1)
EOF
}

# wait_for_port PORT SECONDS: PORT is there within SECONDS.
wait_for_port() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$end" ]; do
    timeout 10 jack_lsp 2>/dev/null | grep -qxF "$1" && return 0
    sleep 0.1
  done
  return 1
}

# wait_for_ports CLIENT SECONDS: CLIENT's three ports within SECONDS, while
# the player runs.
wait_for_ports() {
  local end=$((SECONDS + $2)) ports
  while [ "$SECONDS" -lt "$end" ]; do
    kill -0 "$player_pid" 2>/dev/null || fail "the player exited"
    ports=$(timeout 10 jack_lsp 2>/dev/null)
    grep -qxF "$1:midi_in" <<<"$ports" && grep -qxF "$1:out_1" <<<"$ports" &&
      grep -qxF "$1:out_2" <<<"$ports" && return 0
    sleep 0.05
  done
  return 1
}

# start_midiseq NAME ARGUMENT...: jack_midiseq NAME with those arguments (its
# loop and notes, in frames), its port NAME:out up.
start_midiseq() {
  jack_midiseq "$@" >/dev/null 2>&1 &
  seq_pid=$!
  wait_for_port "$1:out" 10 || fail "the sequencer $1 has no port"
}

# A 2 s loop: note 60 from 0.25 s for 0.5 s, note 72 from 1.25 s for 0.5 s,
# its frames the sequencer's own.
start_sequencer() {
  start_midiseq seq $((2 * rate)) $((rate / 4)) 60 $((rate / 2)) $((5 * rate / 4)) 72 $((rate / 2))
}

# A loop of long notes into the player (note 60 from 0.02 s, note 72 from
# 1.02 s, each 0.9 s), so that a change of block size most likely comes
# while one is held.
start_long_notes() {
  start_midiseq seq $((2 * rate)) $((rate / 50)) 60 $((9 * rate / 10)) $((rate + rate / 50)) 72 $((9 * rate / 10))
  connect_ports seq:out Vexlo:midi_in
}

# connect_ports SOURCE DESTINATION: connected, tried again while either
# port is still being set up.
connect_ports() {
  for _ in $(seq 1 30); do
    timeout 10 jack_connect "$1" "$2" 2>/dev/null
    timeout 10 jack_lsp -c "$1" 2>/dev/null | grep -q "^   $2\$" && return 0
    sleep 0.1
  done
  fail "could not connect $1 to $2"
}

# record_and_check NAME FILE_HZ: plays the loop into the player (connected
# before the capture starts, so every note-on in the log reached the player),
# records 4.5 s and checks each note against a file of FILE_HZ (0: none
# loaded). A recording that fails while the server reports an xrun (a client
# it could not run in time: the machine was too busy, the player's own
# client included, or the sequencer's) is made again, four times in all; if
# every one saw xruns the test is skipped (status 77), as it cannot tell the
# player's faults from the machine's. A failure with no xrun fails. The
# player is the JACK client player_client names (Vexlo unless set). With
# xruns_unreported set (a server that tells its clients of no xrun), a
# wrong recording is made again without one, and fails when all four are.
record_and_check() {
  local name="$1" hz="$2" xruns client="${player_client:-Vexlo}"
  connect_ports seq:out "$client:midi_in"

  for attempt in 1 2 3 4; do
    xruns=$(grep -c -i 'xrun' "$work/jackd.log")
    timeout 120 "$capture" --out "$work/$name.wav" --seconds 4.5 --audio "$client:out_1" --audio "$client:out_2" \
      --midi seq:out --midi-log "$work/$name.log" --xruns-log "$work/$name.xruns" --wait 20 >"$work/$name.out" 2>&1 ||
      { cat "$work/$name.out" >&2; describe_processes $$ >&2; fail "the capture failed"; }

    echo "--- $name"
    python3 "$here/jack_midi_check.py" "$work/$name.wav" "$work/$name.log" "$block" "$hz" && return 0
    if [ -n "${xruns_unreported:-}" ]; then
      [ "$attempt" -lt 4 ] || fail "$name: every recording is wrong"
      echo "(the server reports no xruns: once more, in case the machine spoilt this one)"
    else
      [ "$(grep -c -i 'xrun' "$work/jackd.log")" -gt "$xruns" ] || [ -s "$work/$name.xruns" ] ||
        fail "$name: the recording is wrong"
      echo "(the server reported an xrun during this recording: once more)"
    fi
    sleep 1
  done
  echo "SKIPPED: every recording of \"$name\" saw the server miss its deadlines; the machine is too busy"
  grep -i 'xrun' "$work/jackd.log" | sort | uniq -c | sort -rn | head -5
  exit 77
}

# record_across_sizes NAME SECONDS TRIES SET_SIZE SIZE...: records the long
# notes for SECONDS while the block size goes from 256 through each SIZE,
# 2 s apart (the command SET_SIZE sets it), and checks each note of a 441 Hz
# file and each cycle. A recording that xruns spoilt (too many notes lost to
# them, or a wrong one while the server reported one) is made again, TRIES
# times in all, and then the test is skipped (status 77). With
# xruns_unreported set, a wrong recording is made again without one, and
# fails when all TRIES are.
record_across_sizes() {
  local name="$1" seconds="$2" tries="$3" set_size="$4" xruns capture_pid attempt size
  shift 4
  for attempt in $(seq "$tries"); do
    "$set_size" 256
    sleep 0.5
    xruns=$(grep -c -i 'xrun' "$work/jackd.log")
    timeout 120 "$capture" --out "$work/$name.wav" --seconds "$seconds" --audio Vexlo:out_1 --audio Vexlo:out_2 \
      --midi seq:out --midi-log "$work/$name.log" --cycles-log "$work/$name.cycles" --xruns-log "$work/$name.xruns" \
      --wait 20 >"$work/$name.out" 2>&1 &
    capture_pid=$!
    for size in "$@"; do
      sleep 2
      "$set_size" "$size"
    done
    wait "$capture_pid" || { cat "$work/$name.out" >&2; fail "the capture failed"; }

    echo "--- $name, attempt $attempt"
    python3 "$here/jack_midi_check.py" "$work/$name.wav" "$work/$name.log" 64 441 \
      --xruns "$work/$name.xruns" --cycles "$work/$name.cycles" 256 "$@"
    case $? in
      0) return 0 ;;
      3) echo "(xruns spoilt too many notes of this recording: once more)" ;;
      *) if [ -n "${xruns_unreported:-}" ]; then
           [ "$attempt" -lt "$tries" ] || fail "$name: every recording is wrong"
           echo "(the server reports no xruns: once more, in case the machine spoilt this one)"
         else
           [ "$(grep -c -i 'xrun' "$work/jackd.log")" -gt "$xruns" ] || fail "$name: the recording is wrong"
           echo "(the server reported an xrun during this recording: once more)"
         fi ;;
    esac
  done
  echo "SKIPPED: xruns spoilt every recording across $name; the machine is too busy"
  exit 77
}
