# A JACK server of a test's own (sourced), on the dummy driver, started and
# stopped by its process id.

# jack_isolate "$0" "$@": runs the calling script again in a mount namespace
# with a /dev/shm of its own. JACK keeps its server registry and sockets in
# /dev/shm, and its registry has room for eight servers, counting ones that
# died without unregistering: with a /dev/shm of its own the test meets no
# other server, live or dead, and leaves nothing behind. Where namespaces are
# not allowed the script goes on on the machine's /dev/shm, and its server's
# name is what keeps it apart.
jack_isolate() {
  [ -n "${VEXLO_OWN_SHM:-}" ] && return 0
  export VEXLO_OWN_SHM=1
  local flags="--mount --propagation private"
  [ "$(id -u)" -eq 0 ] || flags="$flags --map-root-user"
  if unshare $flags true 2>/dev/null; then
    exec unshare $flags bash -c 'mount -t tmpfs tmpfs /dev/shm && exec bash "$@"' bash "$@"
  fi
}

# use_jack_server NAME: the server every JACK client of the test talks to;
# no client starts one of its own, nor asks the desktop for the sound card.
use_jack_server() {
  export JACK_DEFAULT_SERVER="$1" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
}

jack_server_pid=""

# start_jack_server LOG RATE PERIOD [JACKD OPTION...]: the server with the
# dummy driver, up once its clients can connect. When other servers fill the
# machine's registry (no namespace of its own), it waits for a free place.
start_jack_server() {
  local log="$1" rate="$2" period="$3" attempt
  shift 3
  for attempt in $(seq 15); do
    jackd -n "$JACK_DEFAULT_SERVER" "$@" -d dummy -r "$rate" -p "$period" >"$log" 2>&1 &
    jack_server_pid=$!
    local end=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$end" ]; do
      timeout 10 jack_lsp >/dev/null 2>&1 && return 0
      kill -0 "$jack_server_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_jack_server
    grep -q "Too many servers already active" "$log" || return 1
    sleep 2
  done
  return 1
}

# stop_jack_server: once its clients are gone, so that it unregisters cleanly.
stop_jack_server() {
  [ -n "$jack_server_pid" ] || return 0
  kill -TERM "$jack_server_pid" 2>/dev/null
  wait "$jack_server_pid" 2>/dev/null
  jack_server_pid=""
}
