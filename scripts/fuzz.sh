#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang-14, AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs them side by side for a bounded time on
# seeds made from real files and states the plug-in writes, each with parallel
# jobs (libFuzzer's -fork) on its share of the cores that are idle when it
# starts, at least 2: fuzz_load_file (loadFile), fuzz_set_state
# (setStateInformation), fuzz_clap_state (the built CLAP's state.load, with
# the wrapper's own code), fuzz_render_midi (vexlo-render's MIDI reader) and
# fuzz_settings (the player's settings file). The state targets take XML's
# tokens from fuzz/state.dict, the MIDI target the MIDI file format's from
# fuzz/midi.dict, the settings target from fuzz/settings.dict.
#   scripts/fuzz.sh           60 s per target (what the test command runs)
#   scripts/fuzz.sh 3600      a longer run
#   VEXLO_FUZZ_JOBS=6 scripts/fuzz.sh 3600    a chosen number of jobs per target
#   VEXLO_FUZZ_TARGETS=set_state VEXLO_FUZZ_RUN=build/fuzz/run-state scripts/fuzz.sh 600
#                                             one target, with its findings in a folder of its own
# Each target's run goes on past a finding to collect more, and fails when it
# had any crash, leak, hang, memory overrun or broken check: the inputs are
# left as build/fuzz/run/<target>-crash-* (or leak-, timeout-, oom-).
# Corpora grow in build/fuzz/corpus/<target> and are reused by later runs.
# The summary gives each target's executions (over all jobs) and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"

bash scripts/setup.sh

export CCACHE_BASEDIR="$PWD"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VEXLO_JOBS:-$(nproc)}"

bin=build/fuzz/fuzz
run="${VEXLO_FUZZ_RUN:-build/fuzz/run}"
rm -rf "$run"
mkdir -p "$run"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"

"$bin/fuzz_seeds" "$run/seeds"
# Every input that ever broke a target seeds it again.
cp tests/data/fuzz/load_file/* "$run/seeds/load_file/"
cp tests/data/fuzz/set_state/* "$run/seeds/set_state/"
if [ -d tests/data/fuzz/render_midi ]; then cp tests/data/fuzz/render_midi/* "$run/seeds/render_midi/"; fi
if [ -d tests/data/fuzz/settings ]; then cp tests/data/fuzz/settings/* "$run/seeds/settings/"; fi

# Cores idle over one second (the build above has finished), at least 2.
spare_cores() {
  local cpu u1 n1 s1 i1 w1 q1 sq1 st1 u2 n2 s2 i2 w2 q2 sq2 st2 rest
  read -r cpu u1 n1 s1 i1 w1 q1 sq1 st1 rest </proc/stat
  sleep 1
  read -r cpu u2 n2 s2 i2 w2 q2 sq2 st2 rest </proc/stat
  local busy=$(( (u2 + n2 + s2 + q2 + sq2 + st2) - (u1 + n1 + s1 + q1 + sq1 + st1) ))
  local idle=$(( (i2 + w2) - (i1 + w1) ))
  local spare=$(( $(nproc) * idle / (busy + idle > 0 ? busy + idle : 1) ))
  echo $(( spare > 2 ? spare : 2 ))
}
# VEXLO_FUZZ_TARGETS chooses some of them, e.g. "set_state clap_state".
read -r -a targets <<<"${VEXLO_FUZZ_TARGETS:-load_file set_state clap_state render_midi settings}"

# The targets run side by side, each with its share of the idle cores (at
# least 2 jobs each), unless VEXLO_FUZZ_JOBS gives the jobs per target.
spare=$(spare_cores)
jobs="${VEXLO_FUZZ_JOBS:-$(( spare / ${#targets[@]} > 2 ? spare / ${#targets[@]} : 2 ))}"
echo "=== fuzzing ${targets[*]} for ${seconds} s, $jobs jobs per target"

# Seeds and dictionary of each target: the saved-state targets share the
# states and the XML dictionary.
seeds_of() { case "$1" in clap_state) echo "$run/seeds/set_state" ;; *) echo "$run/seeds/$1" ;; esac; }
dict_of() { case "$1" in set_state|clap_state) echo "-dict=fuzz/state.dict" ;; render_midi) echo "-dict=fuzz/midi.dict" ;; settings) echo "-dict=fuzz/settings.dict" ;; esac; }
# LeakSanitizer's tracer, which stops every thread for a leak check, crashed
# now and then (three times in 12 million runs) among the threads of the
# CLAP's own JUCE. The state's code is checked for leaks by fuzz_set_state;
# the CLAP target runs without leak checks.
asan_options_of() { case "$1" in clap_state) echo "${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" ;; *) echo "$ASAN_OPTIONS" ;; esac; }
leaks_of() { case "$1" in clap_state) echo "-detect_leaks=0" ;; esac; }

for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  # A loaded file or a restored state that takes 15 s would hang the host:
  # a timeout counts as a failure like a crash. Each job gets its own memory
  # limit.
  ASAN_OPTIONS="$(asan_options_of "$target")" \
  "$bin/fuzz_$target" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=15 -rss_limit_mb=2560 $(dict_of "$target") $(leaks_of "$target") \
      -artifact_prefix="$run/$target-" \
      "$corpus" "$(seeds_of "$target")" </dev/null >"$run/$target.log" 2>&1 &
done
wait

status=0
summary=()

for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  # Units slower than 10 s are saved as slow-unit-* too; only those past the
  # timeout count.
  findings=$(find "$run" -maxdepth 1 -type f \( -name "$target-crash-*" -o -name "$target-leak-*" \
               -o -name "$target-timeout-*" -o -name "$target-oom-*" \) | wc -l)
  # The fork supervisor reports "#<executions>: cov: <edges> ft: <features> ..."
  # as its jobs finish; the last report holds the totals.
  last=$(grep -E '^#[0-9]+: cov: ' "$run/$target.log" | tail -n 1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | cut -d' ' -f2)

  if [ "$findings" -eq 0 ] && [ -n "$last" ]; then
    result=ok
  else
    result=FAILED
    status=1
    grep -E 'ERROR|runtime error|vexlo fuzz check failed|SUMMARY|Test unit written' "$run/$target.log" | head -n 40 || true
    tail -n 20 "$run/$target.log"
  fi
  summary+=("fuzz_$target: $result, $jobs jobs, ${execs:-0} executions, coverage ${cov:-0} edges, ${ft:-0} features, corpus $(ls "$corpus" | wc -l) inputs, $findings findings")
done

printf '%s\n' "${summary[@]}"
exit $status
