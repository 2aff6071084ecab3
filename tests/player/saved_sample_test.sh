#!/usr/bin/env bash
# The sample of the player's last session while it is away (a drive not
# mounted, a folder renamed for a while): the player starts silent and says
# on stderr which sample it could not open and why, its settings keep the
# sample through a clean quit, and once the file is back the next start plays
# it.
#   saved_sample_test.sh PLAYER CAPTURE
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_support.sh"
player_test_start "$0" "$@"

make_home
start_jack
drive="$work/drive" parked="$work/parked"

for name in "Away.wav" $'Tab\tand \xc3\xa9 & <more>.wav'; do
  write_tone "$drive/$name" 441
  start_player "$drive/$name"
  quit_player

  mv "$drive" "$parked"
  : >"$work/player.log"
  start_player
  line="vexlo: cannot open \"$drive/$name\": not found"
  end=$((SECONDS + 30))
  until grep -qF "$line" "$work/player.log"; do
    [ "$SECONDS" -lt "$end" ] || { cat "$work/player.log"; fail "stderr never said: $line"; }
    sleep 0.1
  done
  echo "said: $line"
  start_sequencer
  record_and_check "silent while away" 0
  stop_process "$seq_pid"; seq_pid=""
  quit_player
  [ "$(grep -c '^vexlo: cannot open' "$work/player.log")" -eq 1 ] || fail "not one line for the missing sample"

  mv "$parked" "$drive"
  : >"$work/player.log"
  start_player
  start_sequencer
  record_and_check "back" 441
  stop_process "$seq_pid"; seq_pid=""
  quit_player
  grep -q '^vexlo: cannot open' "$work/player.log" && fail "a sample that opened was reported"
  rm -rf "$drive"
done
echo "ok"
