#!/usr/bin/env bash
# The player at rest wakes the machine little: with its window open, a
# sample loaded, its JACK device running and no note, its threads together
# switch in at most 350 times a second over 10 s (voluntary and involuntary
# context switches of every thread, from /proc). What each thread did is
# printed, so a failure says who keeps waking.
#   player_rest_wakeups_test.sh PLAYER CAPTURE
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
player_test_start "$0" "$@"

limit_per_second=350
seconds=10

# A JACK period as a desktop uses one: its audio thread wakes once a period.
block=1024
make_home
write_tone "$work/rest.wav" 441
start_jack
start_player "$work/rest.wav"
wait_for_window Vexlo >/dev/null || exit 1

# The window's first frames and the device's start are not rest.
sleep 3

# switches: one line per thread, "TID NAME COUNT".
switches() {
  local task count
  for task in /proc/"$player_pid"/task/*; do
    count=$(awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null) || continue
    [ -n "$count" ] && echo "${task##*/} $(tr ' ' '_' <"$task/comm" 2>/dev/null) $count"
  done
}

kill -0 "$player_pid" 2>/dev/null || fail "the player exited"
before=$(switches)
sleep "$seconds"
after=$(switches)
kill -0 "$player_pid" 2>/dev/null || fail "the player exited"

# A thread that came meanwhile counts from 0; one that went counts what it
# did before it went as nothing (its last count is gone with it).
report=$(python3 - "$seconds" <<EOF2
import sys
seconds = float(sys.argv[1])
def parse(text):
    rows = {}
    for line in text.splitlines():
        tid, name, count = line.split()
        rows[tid] = (name, int(count))
    return rows
before, after = parse("""$before"""), parse("""$after""")
total = 0
lines = []
for tid, (name, count) in after.items():
    delta = count - before.get(tid, (name, 0))[1]
    total += delta
    lines.append((delta, tid, name))
for delta, tid, name in sorted(lines, reverse=True):
    if delta:
        print("  %-16s %6s  %7.1f/s" % (name, tid, delta / seconds))
print("TOTAL %.1f" % (total / seconds))
EOF2
)
echo "wake-ups of the player's threads at rest over $seconds s:"
grep -v '^TOTAL' <<<"$report"
rate_per_second=$(awk '/^TOTAL/ { print $2 }' <<<"$report")
echo "in all: $rate_per_second per second (at most $limit_per_second)"

python3 -c "import sys; sys.exit(0 if float('$rate_per_second') <= $limit_per_second else 1)" ||
  fail "the player at rest wakes $rate_per_second times a second, more than $limit_per_second"
quit_player
echo "PASS"
