#!/usr/bin/env bash
# The player as a window of the desktop, under a window manager (openbox).
#   desktop_window_test.sh PLAYER DESKTOP_ENTRY ICON_SVG window
#     its window reads back the window manager's frame (so its title bar),
#     the normal window type, WM_CLASS as the desktop entry's StartupWMClass,
#     the installed icon in _NET_WM_ICON, and a title naming the loaded
#     sample after the JACK text;
#   desktop_window_test.sh PLAYER DESKTOP_ENTRY ICON_SVG scale
#     on a 3840 x 2160 screen whose desktop sets only Xft.dpi (96, 144, 192):
#     the window grows by that scale with nothing cut off, and at 192 its
#     lines are drawn one device pixel wide.
set -uo pipefail

player="$1" entry="$2" icon_svg="$3" part="$4"
here="$(cd "$(dirname "$0")" && pwd)"
[ "$part" = scale ] && export VEXLO_TEST_SCREEN=3840x2160x24
source "$here/desktop_support.sh"
source "$support/player_settings.sh"
desktop_start "$0" "$@"
pixels=(python3 "$support/xwd_pixels.py")

window_part() {
  # The JACK device chosen before, its server not running: the title says so.
  write_jack_settings "$XDG_CONFIG_HOME/Vexlo/Vexlo.settings"
  sox -n -r 48000 -c 1 -b 16 "$work/Kick drum.wav" synth 0.5 sine 60 vol 0.5 || fail "sox failed"
  start_desktop_player "$work/Kick drum.wav"

  local expected="Vexlo - waiting for the JACK server - Kick drum.wav"
  wait_for_title "$expected" || fail "the title is \"$(title)\", not \"$expected\""
  echo "ok: the title is \"$(title)\""

  local class wanted
  class=$(xprop -id "$main" WM_CLASS)
  wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
  [ -n "$wanted" ] || fail "the desktop entry has no StartupWMClass"
  grep -qF "= \"$wanted\", \"$wanted\"" <<<"$class" || fail "WM_CLASS is \"$class\", the desktop entry says $wanted"
  echo "ok: $class, as the desktop entry's StartupWMClass"

  local type
  type=$(xprop -id "$main" _NET_WM_WINDOW_TYPE)
  grep -q '_NET_WM_WINDOW_TYPE_NORMAL' <<<"$type" || fail "the window type is not normal: $type"
  ! grep -q 'OVERRIDE' <<<"$type" || fail "the window still asks to go undecorated: $type"
  echo "ok: $type"

  # Framed by the window manager, with its title bar on top.
  local extents
  extents=$(xprop -id "$main" _NET_FRAME_EXTENTS)
  [[ "$extents" =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]] || fail "no frame from the window manager: $extents"
  [ "${BASH_REMATCH[3]}" -ge 10 ] || fail "the frame has no title bar: $extents"
  echo "ok: the window manager frames it ($extents)"

  # The icon: the installed picture, rendered as icon themes render it.
  xprop -id "$main" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$work/icon.txt"
  rsvg-convert -w 128 -h 128 -f png -o "$work/icon.png" "$icon_svg" || fail "rsvg-convert failed"
  local compared
  compared=$(python3 "$support/icon_check.py" "$work/icon.txt" "$work/icon.png") || fail "no usable _NET_WM_ICON"
  read -r size difference <<<"$compared"
  awk -v d="$difference" 'BEGIN { exit !(d < 4) }' || fail "the window's icon ($size) differs from the installed one by $difference a channel"
  echo "ok: _NET_WM_ICON is the installed icon ($size, off by $difference a channel)"
}

# The release knob's arc, in the window's bottom right: nothing is cut off.
arc_colour='abs(r - 87) < 25 and abs(g - 136) < 25 and abs(b - 108) < 25'

scale_part() {
  sox -n -r 48000 -c 2 -b 16 "$work/slow.wav" synth 1 sine 2 vol 0.8 || fail "sox failed"
  local dpi scale width height
  for dpi in 96 144 192; do
    echo "Xft.dpi: $dpi" | xrdb -nocpp -load - || fail "xrdb failed"
    start_desktop_player "$work/slow.wav"
    sleep 1
    geometry "$main"
    width=$((600 * dpi / 96)) height=$((400 * dpi / 96))
    [ "$WIDTH" -ge "$width" ] && [ "$HEIGHT" -ge "$height" ] ||
      fail "at Xft.dpi $dpi the window is ${WIDTH}x$HEIGHT, less than ${width}x$height"
    xwd -silent -id "$main" -out "$work/shot.xwd" || fail "xwd failed"
    local corner=$((100 * dpi / 96)) share
    share=$("${pixels[@]}" "$work/shot.xwd" doubled-share $((WIDTH - corner)) $((HEIGHT - corner)) "$corner" "$corner" "$arc_colour")
    [ "${share#* }" -gt 20 ] || fail "at Xft.dpi $dpi the release knob is cut off (${share#* } pixels of its arc)"
    echo "ok: at Xft.dpi $dpi the window is ${WIDTH}x$HEIGHT, its bottom right corner shows the release knob"

    if [ "$dpi" = 192 ]; then
      [ "$WIDTH" -ge 1200 ] && [ "$HEIGHT" -ge 800 ] || fail "at Xft.dpi 192 the window is ${WIDTH}x$HEIGHT"
      # The wave traces, half a pixel thick in the editor's own units: at
      # scale 2 one device pixel, not a doubled picture drawn at scale 1.
      share=$("${pixels[@]}" "$work/shot.xwd" doubled-share $(((WIDTH - 1200) / 2)) $((HEIGHT - 800)) 1200 800 \
              'g > 100 and g - b > 40 and g - r > 40')
      read -r doubled lit <<<"$share"
      [ "$lit" -gt 1000 ] || fail "no wave traces in the window at Xft.dpi 192 ($lit pixels)"
      awk -v d="$doubled" 'BEGIN { exit !(d < 0.3) }' || fail "the traces look doubled: $doubled of $lit pixels in uniform 2 x 2 blocks"
      echo "ok: the traces are drawn at device pixels ($doubled of $lit pixels in uniform 2 x 2 blocks)"
    fi
    terminate_player
    [ "$player_status" -eq 0 ] || fail "the player exited with status $player_status"
  done
}

case "$part" in
  window) window_part ;;
  scale) scale_part ;;
  *) fail "unknown part $part" ;;
esac
echo "ok"
