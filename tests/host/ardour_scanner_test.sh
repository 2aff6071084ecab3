#!/usr/bin/env bash
# Runs Ardour's VST3 scanner, a real DAW's plug-in indexer, on the built
# bundle and checks the cache entry it prints. The scanner's cache goes to a
# temporary home that is removed afterwards, so the test leaves nothing behind.
#   ardour_scanner_test.sh BUNDLE VERSION   (VERSION: the project's, x.y.z)
set -uo pipefail

bundle="$1"
version="$2"
scanner=/usr/lib/ardour7/ardour-vst3-scanner

if [ ! -x "$scanner" ]; then
  echo "FAIL: $scanner is missing (scripts/setup.sh installs the ardour package)"
  exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

env=(HOME="$home" XDG_CACHE_HOME="$home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7)

# An instrumented bundle needs its sanitizer's runtime first in the process;
# the scanner itself is not ours, so its own leaks and races are not reported.
if [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ]; then
  env+=(LD_PRELOAD="$VEXLO_SANITIZER_RUNTIME"
        ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
        TSAN_OPTIONS="report_bugs=0")
fi

log="$home/scanner.log"
env "${env[@]}" "$scanner" -v -f "$bundle" >"$log" 2>&1 &
pid=$!

# With a sanitizer runtime preloaded, the scanner finishes its work but can
# then hang at exit: libp11-kit's destructor waits on glibc's locale lock.
# So we wait for the process, or for its last report line and a short grace.
status=""
for _ in $(seq 1 900); do
  if ! kill -0 $pid 2>/dev/null; then
    wait $pid
    status=$?
    break
  fi
  if [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ] && grep -q 'Saved VST3 plugin cache' "$log"; then
    sleep 3
    if kill -0 $pid 2>/dev/null; then
      kill -KILL $pid 2>/dev/null
      wait $pid 2>/dev/null
      status=0
    else
      wait $pid
      status=$?
    fi
    break
  fi
  sleep 0.1
done

if [ -z "$status" ]; then
  kill -KILL $pid 2>/dev/null
  cat "$log"
  echo "FAIL: the scanner did not finish within 90 s"
  exit 1
fi

output=$(cat "$log")

if [ "$status" -ne 0 ]; then
  echo "$output"
  echo "FAIL: the scanner exited with status $status"
  exit 1
fi

entry=$(grep -o '<VST3Info [^>]*>' <<<"$output")

if [ -z "$entry" ]; then
  echo "$output"
  echo "FAIL: the scanner printed no VST3Info entry"
  exit 1
fi

if [ "$(grep -c '<VST3Info ' <<<"$output")" -ne 1 ]; then
  echo "$output"
  echo "FAIL: the scanner reported more than one plug-in class"
  exit 1
fi

failures=0
expect() {
  local attribute="$1" wanted="$2" actual
  actual=$(grep -o " $attribute=\"[^\"]*\"" <<<"$entry" | sed -e "s/^ $attribute=\"//" -e 's/"$//')
  if [ "$actual" == "$wanted" ]; then
    echo "ok    $attribute = \"$actual\""
  else
    echo "FAIL  $attribute = \"$actual\", expected \"$wanted\""
    failures=$((failures + 1))
  fi
}

expect uid            ABCDEF019182FAEB4B656C7657643037
expect name           Vexlo
expect vendor         kelvor-audio
expect category       "Instrument|Sampler|Synth"
expect version        "$version"
expect sdk-version    "VST 3.7.2"
expect n_inputs       0
expect n_outputs      2
expect n_midi_inputs  1
expect n_midi_outputs 0

# The cache entry must have gone to our temporary home, not the user's.
if ! find "$home" -name '*.v3i' | grep -q .; then
  echo "FAIL  the scanner wrote no cache file under the temporary home"
  failures=$((failures + 1))
fi

[ $failures -eq 0 ] || { echo "$output"; exit 1; }
