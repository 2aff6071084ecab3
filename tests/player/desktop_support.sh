# Shared by the player's desktop tests (sourced): a desktop as users have
# one on the test's own X server (a window manager, openbox), a home of the
# test's own, the player started with no audio device, and real drags with
# the mouse moved in steps by xdotool. The caller sets `player`.

source "$(dirname "${BASH_SOURCE[0]}")/player_control.sh"
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"

# desktop_start "$0" "$@": the calling script again on an X server of its
# own (with VEXLO_TEST_SCREEN as its screen, when set), then a temporary
# folder `work`, a home in it and the window manager.
desktop_start() {
  display_test_start "$@"
  source_pid=""
  trap desktop_cleanup EXIT

  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
  export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
  export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="vexlo-test-$$"
  # GTK without the desktop's accessibility bus or virtual file systems.
  export NO_AT_BRIDGE=1 GIO_USE_VFS=local GDK_BACKEND=x11
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

  start_window_manager "$work/openbox.log"
}

desktop_cleanup() {
  [ -n "$source_pid" ] && kill "$source_pid" 2>/dev/null
  display_test_cleanup
}

fail() { { echo "FAIL: $*"; show_logs "drag source" "$work/source.log"; } >&2; exit 1; }

# start_desktop_player [ARGUMENT...]: the player, its window up; `main` is
# that window (the client window the window manager framed).
start_desktop_player() {
  local preload="libX11.so.6"
  [ -n "${VEXLO_SANITIZER_RUNTIME:-}" ] && preload="$VEXLO_SANITIZER_RUNTIME $preload"
  # JUCE's own chooser window: with zenity or kdialog on the PATH, JUCE
  # would run those instead.
  mkdir -p "$work/bin"
  env PATH="$work/bin" LD_PRELOAD="$preload" "$player" "$@" >>"$work/player.log" 2>&1 &
  player_pid=$!
  # The shown window: JUCE makes the window before it is told to use the
  # window manager's title bar, and then makes it again, so a window of
  # that name can exist, unmapped, for a moment before it goes.
  main=""
  for _ in $(seq 1 600); do
    kill -0 "$player_pid" 2>/dev/null || fail "the player exited before showing its window"
    for candidate in $(windows_named Vexlo); do
      xwininfo -id "$candidate" 2>/dev/null | grep -q 'Map State: IsViewable' && { main=$candidate; break; }
    done
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || fail "no window of the player's was shown within 60 s"
  sleep 1
}

# The window's geometry on the screen, as the shell variables X, Y, WIDTH
# and HEIGHT (xwininfo's: xdotool counts a framed window's offset twice).
geometry() {
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X:/ { print "X=" $4 }
                                    /Absolute upper-left Y:/ { print "Y=" $4 }
                                    /^  Width:/ { print "WIDTH=" $2 }
                                    /^  Height:/ { print "HEIGHT=" $2 }')"
}

title() { xdotool getwindowname "$main"; }

# wait_for_title TEXT: the player's title ends with TEXT within 10 s.
wait_for_title() {
  for _ in $(seq 1 100); do
    [[ "$(title)" == *"$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# start_drag_source: the GTK drag source at the screen's left, offering
# what $work/offered lists.
start_drag_source() {
  : >"$work/offered"
  /usr/bin/python3 "$support/drag_source.py" "$work/offered" "drag source" >"$work/source.log" 2>&1 &
  source_pid=$!
  local id=""
  for _ in $(seq 1 100); do
    id=$(window_named "drag source")
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "the drag source did not show"
  drag_source=$id
  xdotool windowmove "$drag_source" 10 300
  sleep 0.5
}

# drag_to X Y PATH...: offers the paths and drags them from the source to
# the screen point (X, Y) as a user does: press, 25 moves, a wiggle,
# release. The pointer comes in from the left at the point's own height and
# lands 10 pixels inside the window at once, so the first component the
# drag meets is the one under the point when that lies at the window's
# left. Then the pointer goes back over the source.
drag_to() {
  local tx="$1" ty="$2" sx sy ex i
  shift 2
  printf '%s\n' "$@" >"$work/offered"
  geometry "$drag_source"; sx=$((X + WIDTH / 2)); sy=$((Y + HEIGHT / 2))
  geometry "$main"; ex=$((X - 20))
  xdotool mousemove "$sx" "$sy"; sleep 0.3
  xdotool mousedown 1; sleep 0.2
  for i in $(seq 1 12); do
    xdotool mousemove $((sx + (ex - sx) * i / 12)) $((sy + (ty - sy) * i / 12)); sleep 0.04
  done
  for i in $(seq 1 13); do
    xdotool mousemove $((ex + 30 + (tx - ex - 30) * i / 13)) "$ty"; sleep 0.04
  done
  xdotool mousemove_relative 1 0; sleep 0.05; xdotool mousemove_relative -- -1 0; sleep 0.3
  xdotool mouseup 1; sleep 0.5
  for i in $(seq 1 10); do
    xdotool mousemove $((tx + (sx - tx) * i / 10)) $((ty + (sy - ty) * i / 10)); sleep 0.03
  done
  sleep 0.3
}
