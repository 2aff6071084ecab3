#!/usr/bin/env bash
# Builds the suite and runs it three times: in the release build, under
# AddressSanitizer + UndefinedBehaviorSanitizer, and under ThreadSanitizer;
# then cross-builds the Windows VST3 and runs its checks under Wine;
# before them, each libFuzzer target runs for 60 s with parallel jobs on the
# idle cores (scripts/fuzz.sh).
# Pass preset names to run only some of them (and no fuzzing):
#   scripts/test.sh release
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release asan tsan windows)

# VEXLO_JOBS limits the parallel jobs on a machine shared with other builds.
jobs="${VEXLO_JOBS:-$(nproc)}"
# The package test's build (scripts/package.sh) reads it too.
export VEXLO_JOBS="$jobs"
export CCACHE_BASEDIR="$PWD"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

if [ $# -eq 0 ]; then
  echo "=== fuzz"
  bash scripts/fuzz.sh 60
fi

for preset in "${presets[@]}"; do
  echo "=== ${preset}: build"
  if [ "$preset" = windows ]; then
    # The Windows build is compared with the Linux release build's VST3 and
    # tools; scripts/build-windows.sh also builds its libraries the first time.
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs" --target Vexlo_VST3 vexlo-inspect vexlo-render
    VEXLO_JOBS="$jobs" bash scripts/build-windows.sh
    echo "=== ${preset}: test"
    bash tests/support/test_display.sh ctest --preset "$preset" -j "$jobs" --timeout 900
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  # Editor tests need a display; test_display.sh gives them one of their own.
  bash tests/support/test_display.sh ctest --preset "$preset" -j "$jobs" --timeout 900
done
