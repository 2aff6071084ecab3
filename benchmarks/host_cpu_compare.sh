#!/usr/bin/env bash
# The window's cost in real hosts, measured side by side in one run: the
# process's CPU (all its threads, from /proc) over 8 s with note 60 held, in
# alternating rounds, medians. On a JACK server of its own (dummy driver,
# 48 kHz, period 256) and an X server of its own; each host process pinned to
# a core of its own, the server to another.
#   jalv      Vexlo's LV2 in the console jalv (no window)
#   jalv.gtk3 Vexlo's LV2 with its window
#   jalv      samplv1, and jalv.gtk3 with samplv1's window
#   player    the standalone player with its window
# Vexlo plays a sample (16 s, stereo, 44.1 kHz, a 261.63 Hz sine at half
# scale) from its saved state; samplv1 starts with none (its own state format
# is not written here), so it takes the note but stays silent. Before the
# rounds each one's output is recorded once, to show which sounds. Prints each window's cost (jalv.gtk3 minus jalv)
# and the player against jalv.gtk3 with Vexlo's window.
#   benchmarks/host_cpu_compare.sh LV2_BUNDLE PLAYER CAPTURE [ROUNDS]
# With VEXLO_DESKTOP=1 the windows are on a desktop (openbox, on a display
# that reports 60 Hz; see tests/support/test_display.sh), where JUCE ticks its
# windows at the display's rate; else on a bare Xvfb, where it ticks them at
# 100 Hz. VEXLO_MEASURE_SECONDS sets each measure (8 s: /proc counts CPU time
# in 10 ms ticks, so longer measures resolve smaller costs).
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../tests/support/jack_server.sh"
source "$here/../tests/support/player_settings.sh"
source "$here/../tests/support/window_manager.sh"
jack_isolate "$0" "$@"
if [ -z "${VEXLO_OWN_DISPLAY:-}" ]; then
  [ -n "${VEXLO_DESKTOP:-}" ] && export VEXLO_TEST_MONITOR=60hz
  VEXLO_OWN_DISPLAY=1 exec bash "$here/../tests/support/test_display.sh" bash "$0" "$@"
fi

bundle="$(realpath "$1")" player="$(realpath "$2")" capture="$(realpath "$3")" rounds="${4:-5}"
vexlo_uri="https://kelvor-audio.com/plugins/vexlo"
samplv1_uri="http://samplv1.sourceforge.net/lv2"
rate=48000 period=256 settle=3 measure=${VEXLO_MEASURE_SECONDS:-8}
cores=$(nproc)
host_core=$((cores - 1)) server_core=$((cores - 2))

for program in jackd jack_midiseq jack_connect jack_lsp jalv jalv.gtk3 taskset; do
  command -v $program >/dev/null || { echo "FAIL: $program is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
host_pid="" seq_pid=""
cleanup() {
  [ -n "$seq_pid" ] && kill "$seq_pid" 2>/dev/null && wait "$seq_pid" 2>/dev/null
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  exec 3>&- 2>/dev/null
  stop_jack_server
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/lv2" "$work/home/.config"
[ -n "${VEXLO_DESKTOP:-}" ] && start_window_manager "$work/openbox.log"
ln -s "$bundle" "$work/lv2/Vexlo.lv2"
ln -s /usr/lib/lv2/samplv1.lv2 "$work/lv2/samplv1.lv2"
export LV2_PATH="$work/lv2" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
use_jack_server "vexlo-host-cpu-$$"
taskset -c $server_core true
start_jack_server "$work/jackd.log" $rate $period --no-realtime || { echo "FAIL: no JACK server"; exit 1; }
taskset -p -c $server_core "$jack_server_pid" >/dev/null

python3 - "$work/sample.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    frames = bytearray()
    for i in range(16 * 44100):
        v = int(16383 * math.sin(2 * math.pi * 261.63 * i / 44100))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY
python3 "$here/../tests/host/jack_render_check.py" state "$work/vexlo-state" "$work/sample.wav" --uri "$vexlo_uri" || exit 1
# The player's settings choose its JACK device.
write_jack_settings "$XDG_CONFIG_HOME/Vexlo/Vexlo.settings"

wait_port() { # wait_port PORT: up to 30 s
  local _
  for _ in $(seq 300); do jack_lsp 2>/dev/null | grep -qxF "$1" && return 0; sleep 0.1; done
  return 1
}

# start CONFIG: the host of that configuration, its MIDI input in $midi_in,
# the first of its audio outputs in $audio_out.
start() {
  local name="$1"
  mkfifo "$work/stdin.$name" 2>/dev/null
  exec 3<>"$work/stdin.$name"
  case "$name" in
    vexlo-jalv)      taskset -c $host_core jalv -n host -l "$work/vexlo-state" "$vexlo_uri" <&3 >"$work/$name.log" 2>&1 & ;;
    vexlo-gtk)       taskset -c $host_core jalv.gtk3 -n host -l "$work/vexlo-state" "$vexlo_uri" <&3 >"$work/$name.log" 2>&1 & ;;
    samplv1-jalv)    taskset -c $host_core jalv -n host "$samplv1_uri" <&3 >"$work/$name.log" 2>&1 & ;;
    samplv1-gtk)     taskset -c $host_core jalv.gtk3 -n host "$samplv1_uri" <&3 >"$work/$name.log" 2>&1 & ;;
    player)          taskset -c $host_core "$player" "$work/sample.wav" <&3 >"$work/$name.log" 2>&1 & ;;
  esac
  host_pid=$!
  case "$name" in
    player) midi_in=Vexlo:midi_in audio_out=Vexlo:out_1 ;;
    *) midi_in=host:in audio_out="" ;;
  esac
  wait_port "$midi_in" || { echo "FAIL: $name made no port $midi_in"; tail "$work/$name.log"; exit 1; }
  [ -n "$audio_out" ] || audio_out=$(jack_lsp host: | grep -vE ':(in|control|events|notify)' | grep -E 'out' | head -n 1)
  # Note 60 from 1 s on, connected before then; the 16 s sample sounds
  # past the end of the measurement.
  jack_midiseq seq $((20 * rate)) $rate 60 $((18 * rate)) >/dev/null 2>&1 &
  seq_pid=$!
  wait_port seq:out && jack_connect seq:out "$midi_in"
}

stop() {
  kill "$seq_pid" 2>/dev/null; wait "$seq_pid" 2>/dev/null; seq_pid=""
  kill "$host_pid" 2>/dev/null; wait "$host_pid" 2>/dev/null; host_pid=""
  exec 3>&-
  sleep 0.5
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

configs=(vexlo-jalv vexlo-gtk samplv1-jalv samplv1-gtk player)

echo "each instrument's output while the note is held (RMS of 1 s):"
for name in vexlo-jalv samplv1-jalv player; do
  start "$name"
  sleep 2.5
  "$capture" --out "$work/$name.wav" --seconds 1 --name capture --audio "$audio_out" --wait 10 >/dev/null 2>&1
  python3 - "$work/$name.wav" "$name" <<'PY'
import math, struct, sys, wave
path, name = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
# 32-bit float WAV: the samples follow the "data" chunk's size.
at = data.find(b"data")
samples = struct.unpack("<%df" % ((len(data) - at - 8) // 4), data[at + 8:at + 8 + ((len(data) - at - 8) // 4) * 4])
rms = math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))
print("  %-14s %.3f" % (name, rms))
PY
  stop
done

for round in $(seq "$rounds"); do
  # Alternate the order: forwards in odd rounds, backwards in even ones.
  order=("${configs[@]}")
  [ $((round % 2)) -eq 0 ] && order=($(printf '%s\n' "${configs[@]}" | tac))
  for name in "${order[@]}"; do
    start "$name"
    sleep $settle
    before=$(cpu_ticks "$host_pid") t0=$(date +%s.%N)
    sleep $measure
    after=$(cpu_ticks "$host_pid") t1=$(date +%s.%N)
    percent=$(python3 -c "import os; print('%.2f' % (100.0 * ($after - $before) / os.sysconf('SC_CLK_TCK') / ($t1 - $t0)))")
    echo "$name $percent" >>"$work/results"
    echo "round $round: $name $percent % of a core"
    stop
  done
done

[ -s "$work/results" ] || exit 0
python3 - "$work/results" <<'PY'
import statistics, sys
r = {}
for line in open(sys.argv[1]):
    name, value = line.split()
    r.setdefault(name, []).append(float(value))
m = {k: statistics.median(v) for k, v in r.items()}
print()
for k, v in m.items():
    print("median %-14s %.2f %% of a core   (rounds: %s)" % (k, v, " ".join("%.2f" % x for x in r[k])))
vw, sw = m["vexlo-gtk"] - m["vexlo-jalv"], m["samplv1-gtk"] - m["samplv1-jalv"]
print("window cost, note held: Vexlo %.2f points, samplv1 %.2f points; Vexlo minus samplv1 %.2f (target at most 0.5)" % (vw, sw, vw - sw))
print("player against jalv.gtk3 with Vexlo's window, note held: %.2fx (target at most 1.2)" % (m["player"] / m["vexlo-gtk"]))
PY
