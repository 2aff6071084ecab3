#!/usr/bin/env bash
# The player at rest wakes the machine little: with its window open on a
# desktop (a window manager, on a display that reports 60 Hz as a monitor
# does), a sample loaded, its JACK device running and no note, its threads
# together wake at most 350 times a second over 10 s (the voluntary context
# switches of every thread, from /proc: each is a sleep that something ended;
# the involuntary ones, a busy machine's preemptions, are shown beside). What
# each thread did is printed, so a failure says who keeps waking.
#
# JUCE ticks each window's vblank timer at the display's refresh rate,
# whatever is drawn; it reads that rate only where a window manager has set
# the desktop's work area, and ticks at 100 Hz elsewhere (on Xvfb, say).
#   player_rest_wakeups_test.sh PLAYER CAPTURE
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
command -v /usr/lib/xorg/Xorg >/dev/null && [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
  { echo "SKIPPED: no Xorg with its dummy driver (scripts/setup.sh installs them)"; exit 77; }
export VEXLO_TEST_MONITOR=60hz
player_test_start "$0" "$@"
start_window_manager "$work/openbox.log"

limit_per_second=350
seconds=10

# A JACK period as a desktop uses one: its audio thread wakes once a period.
block=1024
make_home
write_tone "$work/rest.wav" 441
start_jack
start_player "$work/rest.wav"
wait_for_window Vexlo >/dev/null || exit 1

# switches: one line per thread, "TID NAME VOLUNTARY INVOLUNTARY".
switches() {
  local task counts
  for task in /proc/"$player_pid"/task/*; do
    counts=$(awk '/^voluntary_ctxt_switches:/ { v = $2 } /^nonvoluntary_ctxt_switches:/ { n = $2 }
                  END { if (v != "") print v, n }' "$task/status" 2>/dev/null) || continue
    [ -n "$counts" ] && echo "${task##*/} $(tr ' ' '_' <"$task/comm" 2>/dev/null) $counts"
  done
}

# measure SECONDS: each thread's wake-ups a second over SECONDS, then a line
# "TOTAL RATE". A thread that came meanwhile counts from 0; one that went
# counts what it did before it went as nothing (its last count is gone).
measure() {
  local before after
  kill -0 "$player_pid" 2>/dev/null || fail "the player exited"
  before=$(switches)
  sleep "$1"
  after=$(switches)
  kill -0 "$player_pid" 2>/dev/null || fail "the player exited"
  python3 - "$1" <<EOF2
import sys
seconds = float(sys.argv[1])
def parse(text):
    rows = {}
    for line in text.splitlines():
        tid, name, woken, preempted = line.split()
        rows[tid] = (name, int(woken), int(preempted))
    return rows
before, after = parse("""$before"""), parse("""$after""")
total = 0
lines = []
for tid, (name, woken, preempted) in after.items():
    _, woken_before, preempted_before = before.get(tid, (name, 0, 0))
    total += woken - woken_before
    lines.append((woken - woken_before, preempted - preempted_before, tid, name))
for woken, preempted, tid, name in sorted(lines, reverse=True):
    if woken or preempted:
        print("  %-16s %6s  %7.1f/s  (preempted %.1f/s)" % (name, tid, woken / seconds, preempted / seconds))
print("TOTAL %.1f" % (total / seconds))
EOF2
}

# The window's first frames and the device's start are not rest: the
# measure starts after a second under the limit (or 20 s, on a machine too
# busy for one; the measure then says so).
sleep 2
for _ in $(seq 1 20); do
  settling=$(measure 1 | awk '/^TOTAL/ { print $2 }')
  python3 -c "import sys; sys.exit(0 if float('$settling') <= $limit_per_second else 1)" && break
  echo "settling: $settling wake-ups in the last second"
done

report=$(measure "$seconds")
echo "wake-ups of the player's threads at rest over $seconds s:"
grep -v '^TOTAL' <<<"$report"
rate_per_second=$(awk '/^TOTAL/ { print $2 }' <<<"$report")
echo "in all: $rate_per_second per second (at most $limit_per_second)"

python3 -c "import sys; sys.exit(0 if float('$rate_per_second') <= $limit_per_second else 1)" ||
  fail "the player at rest wakes $rate_per_second times a second, more than $limit_per_second"
quit_player
echo "PASS"
