#!/usr/bin/env bash
# The player's command line without a display or a sound server: --version
# prints "Vexlo VERSION" (the project's version), --help a usage on stdout,
# both exit 0; an unknown option or a second file is a usage error (status 2)
# named on stderr.
#   command_line_test.sh PLAYER VERSION
set -uo pipefail
player="$1" version="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { env -u DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" LD_PRELOAD="${VEXLO_SANITIZER_RUNTIME:-}" "$player" "$@" >"$work/out" 2>"$work/err"; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

run --version; status=$?
[ "$status" -eq 0 ] || fail "--version exited with $status"
[ "$(cat "$work/out")" = "Vexlo $version" ] || fail "--version printed \"$(cat "$work/out")\", not \"Vexlo $version\""

run --help; status=$?
[ "$status" -eq 0 ] || fail "--help exited with $status"
grep -q '^Usage: vexlo ' "$work/out" || fail "--help printed no usage: $(cat "$work/out")"
grep -q -- '--version' "$work/out" || fail "--help does not mention --version"

for arguments in "--frobnicate" "a.wav b.wav"; do
  # shellcheck disable=SC2086
  run $arguments; status=$?
  [ "$status" -eq 2 ] || fail "\"$arguments\" exited with $status, not 2"
  grep -q '^vexlo: .*(see vexlo --help)$' "$work/err" || fail "\"$arguments\" said: $(cat "$work/err")"
done
[ ! -e "$work/config" ] || fail "a command that only prints wrote settings"
echo "ok"
