# A desktop's window manager on the caller's X server (sourced by the player
# tests and the CPU benchmark). The caller defines fail.

# start_window_manager LOG: openbox on the X server, as on a desktop, once it
# has said it manages the screen.
start_window_manager() {
  command -v openbox >/dev/null || { echo "SKIPPED: no openbox (scripts/setup.sh installs it)"; exit 77; }
  openbox --config-file /dev/null >"$1" 2>&1 &
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "the window manager did not start"
}
