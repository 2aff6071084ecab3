#!/usr/bin/env bash
# Plays the built plug-in in a real DAW with Ardour's own headless tools: a
# session with the plug-in on a MIDI track, its sample set through the saved
# state in the session file, two notes, rendered with ardour7-export, the
# export checked for pitch, level and timing, and the session reopened to see
# that the saved state still names the sample. Once with a 1 s sample, once
# with a 10-minute one, exported straight after the session opens.
#
#   ardour_render_test.sh BUNDLE [FORMAT]
#
# FORMAT says how Ardour finds the plug-in: vst3 (the default) or lv2.
# Everything Ardour writes goes to a temporary home that is removed afterwards.
set -uo pipefail

bundle="$1"
format="${2:-vst3}"
here=$(cd "$(dirname "$0")" && pwd)
session_tool=(python3 "$here/ardour_session.py")

for program in ardour7-lua ardour7-export; do
  command -v $program >/dev/null || { echo "FAIL: $program is missing (scripts/setup.sh installs the ardour package)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/plugins"

ardour_env=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache")

fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs an Ardour program with its output in a log that is shown on failure.
run() {
  local name="$1"
  shift
  local started
  started=$(date +%s.%N)
  if ! env "${ardour_env[@]}" "$@" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    fail "$name failed"
  fi
  awk -v name="$name" -v from="$started" -v to="$(date +%s.%N)" 'BEGIN { printf "%-12s %5.1f s\n", name, to - from }'
}

# ardour7-export (Ardour 7.3) now and then aborts as it tears its export
# down, after the file is written: glibc finds its heap corrupt in a free in
# ARDOUR::PortExportChannel's destructor (main thread, releasing the export's
# channel configuration) or in ARDOUR::ExportGraphBuilder::reset (engine
# thread, ending the timespan). It does the same with Ardour's own ACE
# Reasonable Synth in Vexlo's place. Only such a run is tried again, at most
# twice: status 134 (SIGABRT), glibc's heap message in the log, and an export
# on disk that holds the whole session. It has also been seen to hang, in a
# loaded suite, where an export takes a few seconds: a run still going after
# a minute is stopped and counts as such an abort. Any other failure, a crash
# of another kind, or an abort before the render is complete fails the test
# at once.
export_attempts=3
export_seconds=60
# What glibc prints when it finds its heap corrupt, as it aborts.
heap_abort='double free or corruption \([a-z!]+\)|(munmap_chunk|free|malloc|realloc|malloc_consolidate)\(\): [a-z0-9 ()]+|corrupted (size vs\. prev_size|double-linked list)[a-z ()]*'

run_export() {
  local name="$1" out="$2" snapshot="$3" attempt status reason started
  for attempt in $(seq $export_attempts); do
    rm -f "$out"
    started=$(date +%s.%N)
    timeout -k 5 $export_seconds env "${ardour_env[@]}" ardour7-export -s 44100 -b 24 -o "$out" "$work/session" "$snapshot" >"$work/$name.log" 2>&1
    status=$?
    if [ $status -eq 0 ]; then
      awk -v name="$name" -v from="$started" -v to="$(date +%s.%N)" 'BEGIN { printf "%-12s %5.1f s\n", name, to - from }'
      return 0
    fi
    cat "$work/$name.log"
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
      reason="still running after $export_seconds s"
    else
      reason=$(grep -aoE "$heap_abort" "$work/$name.log" | head -n 1)
      [ $status -eq 134 ] || fail "$name failed with status $status"
      [ -n "$reason" ] || fail "$name aborted without glibc's heap message"
    fi
    "${session_tool[@]}" complete "$out" $session_seconds || fail "$name aborted ($reason) before the export was complete"
    [ "$attempt" -lt $export_attempts ] || fail "$name aborted ($reason) after a complete export $export_attempts times"
    echo "RETRY $name: ardour7-export stopped ($reason) after writing the complete export; attempt $((attempt + 1)) of $export_attempts"
  done
}

# Ardour's headless tools never scan: they read only what a scanner cached.
case "$format" in
  vst3)
    plugin_type=VST3
    [ -x /usr/lib/ardour7/ardour-vst3-scanner ] || fail "Ardour's VST3 scanner is missing"
    ln -s "$(realpath "$bundle")" "$work/plugins/Vexlo.vst3"
    ardour_env+=(VST3_PATH="$work/plugins")
    run scan env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$work/plugins/Vexlo.vst3"
    ;;
  lv2)
    # LV2 needs no scanner: Ardour reads the bundles on LV2_PATH through lilv.
    plugin_type=LV2
    ln -s "$(realpath "$bundle")" "$work/plugins/Vexlo.lv2"
    ardour_env+=(LV2_PATH="$work/plugins")
    ;;
  *)
    fail "unknown plug-in format $format"
    ;;
esac

# A 441 Hz tone at half scale: 100 samples a period at 44.1 kHz.
"${session_tool[@]}" tone "$work/short.wav" --seconds 1 || fail "could not write the 1 s sample"
"${session_tool[@]}" tone "$work/long.wav" --seconds 600 || fail "could not write the 10-minute sample"

# START:LENGTH:PITCH:VELOCITY, in quarter notes at 120 bpm (22050 samples).
# With the 1 s sample the second note outlasts the sample, an octave up.
notes=(1:1.5:60:100 4:1.5:72:50)
session_seconds=3

run make ardour7-lua "$here/ardour_make_session.lua" "$work/session" vexlo "$plugin_type" Vexlo "${notes[@]}"
"${session_tool[@]}" set-range "$work/session/vexlo.ardour" $session_seconds || fail "could not set the session range"

# What each note should sound like: the tone transposed by (pitch - 60)
# semitones, starting with the sample's first value (its peak) times the
# velocity, from the note-on to the note-off or the end of the sample.
expected_notes() {
  local sample_seconds="$1" note start length pitch velocity
  for note in "${notes[@]}"; do
    IFS=: read -r start length pitch velocity <<<"$note"
    awk -v start="$start" -v len="$length" -v pitch="$pitch" -v velocity="$velocity" -v seconds="$sample_seconds" 'BEGIN {
      ratio = exp(log(2) * (pitch - 60) / 12)
      from = start * 22050
      to = (start + len) * 22050
      if (from + seconds * 44100 / ratio < to) to = from + seconds * 44100 / ratio
      printf "--note %d:%d:%.6f:%.6f ", from, to, 441 * ratio, 0.5 * velocity / 127
    }'
  done
}

failures=0
for sample in short long; do
  seconds=1
  [ $sample = long ] && seconds=600
  cp "$work/session/vexlo.ardour" "$work/session/$sample.ardour"
  "${session_tool[@]}" set-sample "$work/session/$sample.ardour" "$work/$sample.wav" || fail "could not set the sample"

  # ardour7-export starts rendering as soon as the session has opened.
  run_export "export-$sample" "$work/$sample-render.wav" "$sample"
  echo "$sample sample (${seconds} s):"
  # shellcheck disable=SC2046
  "${session_tool[@]}" analyse "$work/$sample-render.wav" $(expected_notes $seconds) || failures=$((failures + 1))
done

# A save straight after opening asks the plug-in for its state again.
run reopen ardour7-lua "$here/ardour_reopen_session.lua" "$work/session" long reopened
state=$("${session_tool[@]}" state "$work/session/reopened.ardour") || fail "the reopened session holds no plug-in state"
if [[ "$state" != "<?xml"* ]]; then
  echo "FAIL  the reopened session kept the old state instead of asking the plug-in: $state"
  failures=$((failures + 1))
elif ! grep -qF "samplePath=\"$work/long.wav\"" <<<"$state"; then
  echo "FAIL  the reopened session's state does not name the sample: $state"
  failures=$((failures + 1))
else
  echo "ok    the reopened session's state names $work/long.wav"
fi

[ $failures -eq 0 ]
