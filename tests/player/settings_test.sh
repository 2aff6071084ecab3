#!/usr/bin/env bash
# The player started on the settings file a user may have, on an X server
# with no window manager and no audio device. A first run (`vexlo FILE`,
# then SIGTERM) writes good settings that name a sample; each case starts
# from them:
#   good               the settings as written: read with no word, kept, and
#                      saved again with the same instrument state
#   truncated          cut in half
#   random             512 random bytes
#   empty              no bytes
#   cut-after-state    cut just after the instrument's saved state
#   open-reference     cut after the state, then a value ending in "&#x"
#                      (each damaged one: one line on stderr, the file kept
#                      byte for byte as Vexlo.settings.damaged, a new whole
#                      file in its place, holding the saved state where it
#                      was whole)
#   unwritable-folder  the settings' folder cannot be written (read-only for
#                      the player): one line naming the file, a message box,
#                      the file untouched
#   folder             a folder in the file's place
#   fifo               a FIFO in the file's place: the player starts and quits
#                      on SIGTERM; one line, a message box, the FIFO left alone
#   knob-killed        an envelope knob moved one step, the player killed
#                      (SIGKILL) 50 ms later: the settings hold the change
#   settings_test.sh PLAYER CASE
set -uo pipefail

player="$1"
case_name="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/player_control.sh"
display_test_start "$0" "$@"

fail() {
  {
    echo "FAIL ($case_name): $*"
    echo "--- player output"
    cat "$work/player.log" 2>/dev/null
    echo "--- settings folder"
    ls -la "$folder" 2>/dev/null
  } >&2
  exit 1
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_DATA_DIRS="$work/system-data"
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="vexlo-test-$$"
folder="$XDG_CONFIG_HOME/Vexlo"
file="$folder/Vexlo.settings"
mkdir -p "$HOME"

preload="libX11.so.6"
[ -n "${VEXLO_SANITIZER_RUNTIME:-}" ] && preload="$VEXLO_SANITIZER_RUNTIME $preload"

# start_player [WRAPPER...] -- [ARGUMENT...]: the player, its output in
# player.log; a wrapper (which must exec the player) goes first.
start_player() {
  local wrapper=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do wrapper+=("$1"); shift; done
  shift
  : >"$work/player.log"
  "${wrapper[@]}" env LD_PRELOAD="$preload" "$player" "$@" >"$work/player.log" 2>&1 &
  player_pid=$!
}

quit_cleanly() {
  terminate_player
  [ "$player_status" -eq 0 ] || fail "the player exited with status $player_status"
  if grep -E "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$work/player.log" >/dev/null; then
    fail "sanitizer report"
  fi
}

# state_of FILE: the saved instrument state in a settings file, or nothing.
state_of() { grep -o 'name="filterState" val="[^"]*"' "$1" 2>/dev/null; }

is_whole_xml() { python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" "$1" 2>/dev/null; }

# The lines the player said about its settings.
settings_lines() { grep -E '^vexlo: .*settings' "$work/player.log"; }

# --- the first run: good settings naming a sample
python3 - "$work/sample.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 441 * i / 48000)))
                           for i in range(24000)))
EOF
start_player -- "$work/sample.wav"
wait_for_window Vexlo >/dev/null || exit 1
sleep 1
quit_cleanly
good_state=$(state_of "$file")
python3 - "$good_state" <<'EOF' || fail "the first run's settings do not name the sample: $good_state"
import sys
# The state in JUCE's base-64 form ("size.digits", six bits a digit, low
# bits first) of its binary XML, which holds the sample's path.
text = sys.argv[1].split('val="', 1)[1].rstrip('"')
size, digits = text.split(".", 1)
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = count = 0
state = bytearray()
for d in digits:
    bits |= alphabet.index(d) << count
    count += 6
    while count >= 8:
        state.append(bits & 0xFF)
        bits >>= 8
        count -= 8
sys.exit(0 if b"sample.wav" in state[:int(size)] else 1)
EOF
cp "$file" "$work/good.settings"

# --- the case's settings
expect_message="" expect_box="" keeps_state=""
damaged_line() {
  echo "^vexlo: the settings in \"$file\" are damaged \(.+\); kept as \"$file.damaged\", (the [0-9]+ settings? before the damage (is|are) used|nothing in it could be read)\$"
}
cannot_save_line() {
  echo "^vexlo: cannot save the settings to \"$file\": $1\$"
}
wrapper=()

case "$case_name" in
  good)
    cp "$work/good.settings" "$file" ;;
  truncated)
    head -c $(($(stat -c %s "$work/good.settings") / 2)) "$work/good.settings" >"$file"
    expect_message=$(damaged_line) ;;
  random)
    python3 -c "import random, sys; random.seed(33); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(512)))" >"$file"
    expect_message=$(damaged_line) ;;
  empty)
    : >"$file"
    expect_message=$(damaged_line) ;;
  cut-after-state|open-reference)
    python3 - "$work/good.settings" "$file" "$case_name" <<'EOF'
import sys
text = open(sys.argv[1], "rb").read()
start = text.index(b'name="filterState"')
cut = text[:text.index(b"/>", start) + 2]
if sys.argv[3] == "open-reference":
    cut += b'\n  <VALUE name="lastSampleFolder" val="/home/me/&#x'
open(sys.argv[2], "wb").write(cut)
EOF
    expect_message=$(damaged_line)
    keeps_state=1 ;;
  unwritable-folder)
    cp "$work/good.settings" "$file"
    if [ "$(id -u)" -ne 0 ]; then
      chmod a-w "$folder"
    elif unshare --mount --propagation private true 2>/dev/null; then
      # chmod does not stop root: the folder is mounted read-only in a
      # namespace of the player's own.
      wrapper=(unshare --mount --propagation private bash -c
               'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$@"' "$folder")
    else
      echo "SKIPPED: running as root, and no mount namespace to make a folder read-only in"
      exit 77
    fi
    expect_message=$(cannot_save_line ".+")
    expect_box=1 ;;
  folder)
    rm -f "$file"; mkdir "$file"; touch "$file/inside"
    expect_message=$(cannot_save_line "not a regular file; it is left alone and the player starts from its defaults")
    expect_box=1 ;;
  fifo)
    rm -f "$file"; mkfifo "$file"
    expect_message=$(cannot_save_line "not a regular file; it is left alone and the player starts from its defaults")
    expect_box=1 ;;
  knob-killed)
    cp "$work/good.settings" "$file" ;;
  *)
    echo "unknown case $case_name" >&2; exit 2 ;;
esac
cp -a "$file" "$work/before" 2>/dev/null || true
before_bytes=""
[ -f "$file" ] && before_bytes=$(sha256sum <"$file")

start_player "${wrapper[@]}" --
main=$(wait_for_window Vexlo) || exit 1

if [ "$case_name" = knob-killed ]; then
  # One step of the attack knob's drag: one change. The kill follows 50 ms
  # after the button is let go.
  sleep 1
  xdotool mousemove --window "$main" 286 377 mousedown 1
  sleep 0.1
  xdotool mousemove_relative -- 0 -40
  sleep 0.05
  xdotool mouseup 1
  sleep 0.05
  kill -KILL "$player_pid"; wait "$player_pid" 2>/dev/null; player_pid=""
  is_whole_xml "$file" || fail "the settings are not whole after SIGKILL"
  after=$(state_of "$file")
  [ -n "$after" ] || fail "no saved state after SIGKILL"
  [ "$after" != "$good_state" ] || fail "the knob's change 50 ms before SIGKILL is not in the settings"
  ls "$folder" | grep -q damaged && fail "a damaged file was set aside"
  echo "ok: the change was saved before the kill"
  exit 0
fi

if [ -n "$expect_box" ]; then
  wait_for_window "Cannot save the settings" >/dev/null || exit 1
fi
sleep 1
quit_cleanly

echo "--- what the player said about its settings"
settings_lines
lines=$(settings_lines | wc -l)

if [ -z "$expect_message" ]; then
  [ "$lines" -eq 0 ] || fail "the player said something about good settings"
else
  [ "$lines" -eq 1 ] || fail "$lines lines about the settings, not one"
  settings_lines | grep -Eq -- "$expect_message" || fail "the line does not match: $expect_message"
fi
[ -n "$expect_box" ] || [ -z "$(window_named "Cannot save the settings")" ] || fail "a message box about saving"

case "$case_name" in
  good)
    is_whole_xml "$file" || fail "the settings are not whole"
    [ "$(state_of "$file")" = "$good_state" ] || fail "the saved state changed"
    ls "$folder" | grep -q damaged && fail "a damaged file was set aside" ;;
  truncated|random|empty|cut-after-state|open-reference)
    cmp -s "$work/before" "$file.damaged" || fail "the damaged file was not kept byte for byte"
    is_whole_xml "$file" || fail "the new settings are not whole"
    if [ -n "$keeps_state" ]; then
      [ "$(state_of "$file")" = "$good_state" ] || fail "the state before the damage was not used"
    fi ;;
  unwritable-folder)
    [ "$(sha256sum <"$file")" = "$before_bytes" ] || fail "the settings changed"
    [ "$(ls -A "$folder")" = "Vexlo.settings" ] || fail "something was left in the folder: $(ls -A "$folder")" ;;
  folder)
    [ -d "$file" ] && [ "$(ls -A "$file")" = inside ] || fail "the folder was touched"
    [ "$(ls -A "$folder")" = "Vexlo.settings" ] || fail "something was left beside it" ;;
  fifo)
    [ -p "$file" ] || fail "the FIFO is gone"
    [ "$(ls -A "$folder")" = "Vexlo.settings" ] || fail "something was left beside it" ;;
esac
echo "ok"
