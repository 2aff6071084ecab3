#!/usr/bin/env bash
# The LV2 reference host, jalv, plays the built bundle in a JACK graph: a
# JACK server of the test's own with the dummy driver (no sound card), the
# console jalv restoring a saved state that holds a sample (-l), notes from
# jack_midiseq, the output recorded by vexlo-jack-capture and checked for
# pitch (note 60 is the sample's own pitch, note 72 twice it), level (the
# sample's times the velocity), timing and silence outside the notes (part
# "play"); restores a damaged state, at start and then over the sample's
# state, and plays on with the sample (part "damaged"); or jalv.gtk3 opens
# the plug-in's window, which must be embedded in
# jalv's at 600 x 400 (part "window"). Everything the test starts is stopped by its process id.
#
#   jalv_test.sh BUNDLE CAPTURE_PROGRAM play|damaged|window|chooser|scale
set -uo pipefail

source "$(dirname "$0")/../support/jack_server.sh"
jack_isolate "$0" "$@"

bundle="$1"
capture="$2"
part="${3:-play}"
here=$(cd "$(dirname "$0")" && pwd)
check_tool=(python3 "$here/jack_render_check.py")
uri="https://kelvor-audio.com/plugins/vexlo"
rate=48000
period=256

for program in jackd jack_midiseq jack_connect jack_lsp jalv jalv.gtk3 xwininfo; do
  command -v $program >/dev/null || { echo "FAIL: $program is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
# Stopped in the reverse order of starting, and the JACK server last, once
# its clients are gone, so that it leaves JACK's registry clean.
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  stop_jack_server
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 30 "$log"; }
  done
  exit 1
}

# Only the built bundle on the LV2 path, and a server no one else knows of.
mkdir -p "$work/lv2" "$work/home"
ln -s "$(realpath "$bundle")" "$work/lv2/Vexlo.lv2"
export LV2_PATH="$work/lv2" HOME="$work/home"
# The server's name is fixed for one part and one build's bundle. That
# matters only where the test shares the machine's /dev/shm (see
# jack_isolate): JACK's registry holds at most eight servers and frees the
# place of a server that died without stopping (a test killed at its
# timeout) only for a server of the same name.
use_jack_server "vexlo-jalv-$part-$(realpath "$bundle" | md5sum | cut -c1-8)"
# An instrumented bundle needs its sanitizer's runtime first in the host.
# The runtime then sees jalv's own faults too, which are left to jalv: the
# leaks of Debian's lilv and serd that jalv does not free at exit, and jalv
# 1.6.6's atom buffers, which start 4 bytes off the 8-byte alignment LV2
# asks for (its event buffer's three 32-bit fields come before the
# sequence), so that UBSan reports every event the plug-in reads from them.
# They are suppressed for jalv's process only, on top of the suite's own
# suppressions. (jalv.gtk3 hangs in its own start-up with a sanitizer's
# runtime preloaded, with the release bundle too; the window part runs in
# release builds only.)
host_env=()
with_suppressions() { # with_suppressions OPTIONS FILE LINE...: OPTIONS using FILE, the suite's list plus LINEs
  local options="$1" file="$2" suite
  shift 2
  suite=$(sed -nE 's/(^|.*:)suppressions=([^:]*).*/\2/p' <<<"$options")
  { [ -f "$suite" ] && cat "$suite"; printf '%s\n' "$@"; } >"$file"
  if [ -n "$suite" ]; then
    sed -E "s#(^|:)suppressions=[^:]*#\\1suppressions=$file#" <<<"$options"
  else
    echo "${options:+$options:}suppressions=$file"
  fi
}
if [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ]; then
  host_env=(LD_PRELOAD="$VEXLO_SANITIZER_RUNTIME"
            LSAN_OPTIONS="$(with_suppressions "${LSAN_OPTIONS:-}" "$work/lsan.supp" leak:liblilv-0.so leak:libserd-0.so)"
            UBSAN_OPTIONS="$(with_suppressions "${UBSAN_OPTIONS:-}" "$work/ubsan.supp" alignment:juce_LV2Common.h alignment:juce_LV2_Client.cpp alignment:LV2_SDK/lv2/lv2/atom/util.h)")
fi

wait_for() { # wait_for SECONDS COMMAND...: until the command succeeds
  local tries=$(( $1 * 10 ))
  shift
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}
start_jack_server "$work/jackd.log" $rate $period --no-realtime || fail "the JACK server did not start"
has_port() { jack_lsp | grep -qxF "$1"; }

# A 480 Hz cosine at half scale (100 frames a period), 2 s long: longer than
# every note, so each note ends at its note-off.
python3 "$here/ardour_session.py" tone "$work/tone.wav" --seconds 2 --rate $rate --frequency 480 --amplitude 0.5 \
  || fail "could not write the sample"
"${check_tool[@]}" state "$work/state" "$work/tone.wav" --uri "$uri" || fail "could not write the saved state"

# The plug-in's window is an X window of another client (JUCE's connection)
# inside jalv's top-level window, at the editor's size (600 x 400, or the
# size given); printed as its xwininfo line, then the top-level window's.
embedded() {
  xwininfo -root -tree | python3 -c '
import re, sys
lines = sys.stdin.read().splitlines()
window = re.compile(r"^(\s*)(0x[0-9a-f]+) (\"[^\"]*\"|\(has no name\)).*?(\d+)x(\d+)\+")
for i, line in enumerate(lines):
    m = window.match(line)
    if not m or "\"Vexlo\"" not in line:
        continue
    top, depth = int(m.group(2), 16), len(m.group(1))
    for inner in lines[i + 1:]:
        n = window.match(inner)
        if not n:
            continue
        if len(n.group(1)) <= depth:
            break
        if (int(n.group(2), 16) >> 21) != (top >> 21) and (n.group(4), n.group(5)) == (sys.argv[1], sys.argv[2]):
            print(inner.strip())
            print(line.strip())
            sys.exit(0)
sys.exit(1)' "${1:-600}" "${2:-400}"
}

# The console jalv, restoring the saved state in FOLDER, as the JACK client
# vexlo; its stdin is a FIFO held open by this shell on descriptor 3 (the
# console jalv reads commands from stdin and quits at its end).
start_jalv() { # start_jalv FOLDER
  mkfifo "$work/stdin"
  exec 3<>"$work/stdin"
  env "${host_env[@]}" jalv -n vexlo -l "$1" "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
  pids+=($!)
  jalv_pid=$!
  wait_for 20 has_port vexlo:in || fail "jalv did not make its ports"
}

stop_jalv() {
  kill "$jalv_pid"
  wait "$jalv_pid" || fail "jalv did not exit cleanly"
}

# Notes 60 and 72 from jack_midiseq, recorded and checked against the 480 Hz
# sample.
record_notes() {
  # A recording that JACK could not keep in real time (an xrun: a client
  # missed its cycle, so frames are missing) says nothing of the plug-in;
  # only such a run is tried again, four times in all. If every one saw
  # xruns the test is skipped (status 77): the machine is too busy to tell
  # the plug-in's faults from its own. Any other failure fails at once.
  local attempt xruns_before xruns capture_pid seq_pid
  for attempt in 1 2 3 4; do
    xruns_before=$(grep -c XRun "$work/jackd.log")
    # The capture waits for the sequencer's port and starts recording once it
    # is connected; the sequencer's first note comes half a second later, by
    # which time it is connected to jalv too.
    "$capture" --out "$work/out.wav" --seconds 2.2 --name capture --midi seq:out --midi-log "$work/midi.txt" \
      --audio vexlo:audio_out_1 --audio vexlo:audio_out_2 --wait 10 >"$work/capture.log" 2>&1 &
    capture_pid=$!
    pids+=($capture_pid)
    # LOOP START NOTE LENGTH...: note 60 at 0.5 s, note 72 at 1.25 s, 0.25 s each.
    jack_midiseq seq 96000 24000 60 12000 60000 72 12000 >"$work/midiseq.log" 2>&1 &
    seq_pid=$!
    pids+=($seq_pid)
    wait_for 10 has_port seq:out || fail "jack_midiseq did not make its port"
    jack_connect seq:out vexlo:in || fail "could not connect the sequencer to jalv"

    wait "$capture_pid" || fail "the capture failed"
    kill "$seq_pid"
    wait "$seq_pid" 2>/dev/null
    if "${check_tool[@]}" analyse "$work/out.wav" "$work/midi.txt" --frequency 480 --amplitude 0.5 \
         --period $period --min-notes 2; then
      return 0
    fi
    xruns=$(( $(grep -c XRun "$work/jackd.log") - xruns_before ))
    [ $xruns -gt 0 ] || fail "the recording does not hold the notes as played"
    if [ $attempt -eq 4 ]; then
      echo "SKIPPED: JACK reported xruns during each of 4 recordings; the machine is too busy"
      exit 77
    fi
    echo "RETRY: JACK reported $xruns xrun(s) during the recording; attempt $((attempt + 1)) of 4"
    sleep 1
  done
}

# The console jalv plays notes from JACK MIDI with the restored sample.
play() {
  start_jalv "$work/state"
  record_notes
  stop_jalv
  echo "ok    jalv restored the sample's state and played notes 60 and 72 from JACK MIDI"
}

# A damaged state, of a kind that once hung jalv at its restore inside JUCE's
# XML parser: restored at start (-l), jalv makes its ports; restored over the
# sample's state as a preset, the plug-in refuses it and plays on with the
# sample it had.
damaged() {
  "${check_tool[@]}" damaged-state "$work/lv2/damaged.lv2" --uri "$uri" || fail "could not write the damaged state"

  mkfifo "$work/stdin-damaged"
  exec 4<>"$work/stdin-damaged"
  env "${host_env[@]}" jalv -n vexlo-damaged -l "$work/lv2/damaged.lv2" "$uri" <"$work/stdin-damaged" \
    >"$work/jalv-damaged.log" 2>&1 &
  pids+=($!)
  local damaged_pid=$!
  wait_for 20 has_port vexlo-damaged:in || fail "jalv restoring the damaged state made no ports within 20 s"
  kill "$damaged_pid"
  wait "$damaged_pid" || fail "jalv restoring the damaged state did not exit cleanly"
  echo "ok    jalv restored the damaged state at start and made its ports"

  start_jalv "$work/state"
  # jalv finds presets once it has listed them; it lists each by its URI.
  local preset="file://$work/lv2/damaged.lv2/state.ttl"
  echo "presets" >&3
  wait_for 10 grep -qF "$preset" "$work/jalv.log" || fail "jalv does not list the damaged state as a preset"
  echo "preset $preset" >&3
  sleep 2
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended after the damaged preset"
  ! grep -q "Failed to find preset" "$work/jalv.log" || fail "jalv did not find the damaged preset"
  record_notes
  stop_jalv
  echo "ok    after the damaged state jalv played notes 60 and 72 with the sample it had"
}

# jalv.gtk3 embeds the plug-in's X11 UI in its own window.
window() {
  [ -n "${DISPLAY:-}" ] || fail "no X display (the suite runs under xvfb-run)"
  jalv.gtk3 -n vexlo-ui -l "$work/state" "$uri" >"$work/jalv-gtk.log" 2>&1 &
  pids+=($!)
  gtk_pid=$!
  wait_for 20 embedded || { xwininfo -root -tree >"$work/windows.log"; fail "no 600 x 400 window of the plug-in's inside jalv.gtk3's"; }
  echo "ok    jalv.gtk3 embeds the plug-in's window: $(embedded | head -n 1)"
  kill "$gtk_pid"
  wait "$gtk_pid" || fail "jalv.gtk3 did not exit cleanly"
  echo "ok    jalv.gtk3 exited cleanly"
}

# jalv.gtk3 with no sample: a real click on the waveform of the embedded
# window opens the file chooser (JUCE's own window: no zenity or kdialog on
# the PATH), the sample typed into it loads, and notes 60 and 72 play it.
chooser() {
  [ -n "${DISPLAY:-}" ] || fail "no X display (the suite runs under xvfb-run)"
  command -v xdotool >/dev/null || fail "xdotool is missing (scripts/setup.sh installs it)"
  mkdir -p "$work/chosen #1" "$work/bin"
  cp "$work/tone.wav" "$work/chosen #1/tone.wav"
  env PATH="$work/bin" "$(command -v jalv.gtk3)" -n vexlo "$uri" >"$work/jalv-gtk.log" 2>&1 &
  pids+=($!)
  gtk_pid=$!
  wait_for 20 has_port vexlo:in || fail "jalv.gtk3 did not make its ports"
  wait_for 20 embedded || fail "no window of the plug-in's inside jalv.gtk3's"
  local ui dialog="" attempt
  ui=$(embedded | awk '{ print $1; exit }')
  for attempt in $(seq 1 20); do
    xdotool mousemove --window "$ui" 300 200 click 1
    sleep 0.5
    dialog=$(xdotool search --name '^Load a sample$' 2>/dev/null | head -n 1)
    [ -n "$dialog" ] && break
  done
  [ -n "$dialog" ] || fail "no chooser after clicking the waveform"
  echo "ok    a click on the waveform opened the chooser"
  xdotool mousemove --window "$dialog" 300 436 click 1
  sleep 0.3
  xdotool type --delay 10 "$work/chosen #1/tone.wav"
  for attempt in $(seq 1 10); do
    sleep 0.5
    xdotool key Return
    [ -z "$(xdotool search --name '^Load a sample$' 2>/dev/null)" ] && break
  done
  [ -z "$(xdotool search --name '^Load a sample$' 2>/dev/null)" ] || fail "the chooser did not close"
  sleep 1
  record_notes
  echo "ok    jalv.gtk3 played notes 60 and 72 with the sample chosen"
  kill "$gtk_pid"
  wait "$gtk_pid" || fail "jalv.gtk3 did not exit cleanly"
}

# jalv.gtk3 on a desktop that asks for scale 2 through Xft.dpi only (as KDE,
# Xfce and plain X sessions do) and sends the UI no ui:scaleFactor: the UI
# draws at 1200 x 800 and fills jalv's window, its lines one device pixel
# wide (not a picture drawn at 600 x 400 and doubled).
scale() {
  [ -n "${DISPLAY:-}" ] || fail "no X display (the suite runs under xvfb-run)"
  command -v xrdb >/dev/null || fail "xrdb is missing (scripts/setup.sh installs it)"
  # The X server forgets its resources when its last client leaves: this
  # one stays.
  xprop -root -spy _XKB_RULES_NAMES >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
  echo "Xft.dpi: 192" | xrdb -nocpp -load - || fail "xrdb failed"
  python3 "$here/ardour_session.py" tone "$work/slow.wav" --seconds 1 --rate $rate --frequency 2 --amplitude 0.8 \
    || fail "could not write the slow sample"
  "${check_tool[@]}" state "$work/slow-state" "$work/slow.wav" --uri "$uri" || fail "could not write the saved state"
  jalv.gtk3 -n vexlo-ui -l "$work/slow-state" "$uri" >"$work/jalv-gtk.log" 2>&1 &
  pids+=($!)
  gtk_pid=$!
  wait_for 60 embedded 1200 800 || { xwininfo -root -tree >"$work/windows.log"; fail "no 1200 x 800 window of the plug-in's inside jalv.gtk3's"; }
  local ui top
  ui=$(embedded 1200 800 | sed -n 1p) top=$(embedded 1200 800 | sed -n 2p)
  [[ "$top" =~ \ ([0-9]+)x([0-9]+)\+ ]] || fail "cannot read jalv's window: $top"
  [ "${BASH_REMATCH[1]}" -eq 1200 ] && [ "${BASH_REMATCH[2]}" -ge 800 ] && [ "${BASH_REMATCH[2]}" -le 860 ] ||
    fail "jalv's window is ${BASH_REMATCH[1]}x${BASH_REMATCH[2]}, the UI 1200x800 does not fill it"
  echo "ok    the UI fills jalv.gtk3's window: $ui in $top"
  sleep 1
  xwd -silent -id "${ui%% *}" -out "$work/ui.xwd" || fail "xwd failed"
  local share doubled lit
  share=$(python3 "$here/../support/xwd_pixels.py" "$work/ui.xwd" doubled-share 12 0 1176 600 'g > 100 and g - b > 40 and g - r > 40')
  read -r doubled lit <<<"$share"
  [ "$lit" -gt 1000 ] || fail "no wave traces in the UI ($lit pixels)"
  awk -v d="$doubled" 'BEGIN { exit !(d < 0.3) }' || fail "the traces look doubled: $doubled of $lit pixels in uniform 2 x 2 blocks"
  echo "ok    the traces are drawn at device pixels ($doubled of $lit pixels in uniform 2 x 2 blocks)"
  kill "$gtk_pid"
  wait "$gtk_pid" || fail "jalv.gtk3 did not exit cleanly"
}

case "$part" in
  play) play ;;
  damaged) damaged ;;
  window) window ;;
  chooser) chooser ;;
  scale) scale ;;
  *) fail "unknown part $part (play, damaged, window, chooser or scale)" ;;
esac
