#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang-14, AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs each for a bounded time on seeds made
# from real files and states the plug-in writes.
#   scripts/fuzz.sh           60 s per target (what the test command runs)
#   scripts/fuzz.sh 3600      a longer run
# Exits non-zero when a target crashes, leaks, hangs or breaks a check; the
# input is left as build/fuzz/run/<target>-crash-* (or leak-, timeout-).
# Corpora grow in build/fuzz/corpus/<target> and are reused by later runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"

bash scripts/setup.sh

export CCACHE_BASEDIR="$PWD"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VEXLO_JOBS:-$(nproc)}"

bin=build/fuzz/fuzz
run=build/fuzz/run
rm -rf "$run"
mkdir -p "$run"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"

"$bin/fuzz_seeds" "$run/seeds"

status=0
summary=()

for target in load_file set_state; do
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "=== fuzz_$target: ${seconds} s"
  # A loaded file or a restored state that takes 30 s would hang the host:
  # a timeout counts as a failure like a crash.
  if "$bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
       -print_final_stats=1 -artifact_prefix="$run/$target-" \
       "$corpus" "$run/seeds/$target" </dev/null >"$run/$target.log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 60 "$run/$target.log"
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$target.log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$run/$target.log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$run/$target.log" | tail -n 1 | cut -d' ' -f2)
  summary+=("fuzz_$target: $result, ${execs:-0} executions, coverage ${cov:-0} edges, ${ft:-0} features, corpus $(ls "$corpus" | wc -l) inputs")
done

printf '%s\n' "${summary[@]}"
exit $status
