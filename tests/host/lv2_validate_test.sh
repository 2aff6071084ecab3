#!/usr/bin/env bash
# lv2_validate (lv2-dev, with sord_validate from sordi) on the built bundle's
# Turtle, against the LV2 specifications installed in /usr/lib/lv2. Errors in
# the specifications themselves (lv2_validate always reads them) are printed
# and left alone; any error more with our files fails, as does Turtle that
# does not parse.
#   lv2_validate_test.sh BUNDLE
set -uo pipefail

bundle="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v lv2_validate >/dev/null || { echo "lv2_validate missing (Debian package lv2-dev)"; exit 1; }
command -v sord_validate >/dev/null || { echo "sord_validate missing (Debian package sordi)"; exit 1; }

# The specifications alone, with a file of ours that says nothing.
echo "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> ." >"$work/empty.ttl"
lv2_validate "$work/empty.ttl" >"$work/specs.txt" 2>&1
ours=("$bundle"/*.ttl)
lv2_validate "${ours[@]}" >"$work/ours.txt" 2>&1
cat "$work/ours.txt"

errors_in() { grep -c '^error' "$1"; }
found_in() { sed -nE 's/^Found ([0-9]+) errors.*/\1/p' "$1"; }

if [ "$(errors_in "$work/specs.txt")" -gt 0 ]; then
  echo "--- errors lv2_validate reports in the installed LV2 specifications themselves (not ours):"
  grep -A3 '^error' "$work/specs.txt"
fi

status=0
[ "${#ours[@]}" -eq 3 ] || { echo "FAIL  expected manifest.ttl, dsp.ttl and ui.ttl, found ${#ours[@]} files"; status=1; }
[ -n "$(found_in "$work/ours.txt")" ] || { echo "FAIL  lv2_validate gave no summary"; status=1; }

extra=$(( $(errors_in "$work/ours.txt") - $(errors_in "$work/specs.txt") ))
if [ "$extra" -ne 0 ]; then
  echo "FAIL  $extra error(s) in our Turtle (see above)"
  status=1
else
  echo "ok    no error in our Turtle"
fi
exit $status
