#!/usr/bin/env bash
# lilv's own command-line tools (what every lilv-based LV2 host reads) on the
# built LV2 bundle, installed into a temporary LV2_PATH: the plug-in's URI,
# name, class, ports and parameters, and the parameters' ranges and defaults
# from the bundle's data.
#   lv2_tools_test.sh BUNDLE VERSION   (VERSION: the project's, x.y.z)
set -uo pipefail

bundle="$1"
version="$2"
uri="https://kelvor-audio.com/plugins/vexlo"
lv2="http://lv2plug.in/ns/lv2core#"

path=$(mktemp -d)
trap 'rm -rf "$path"' EXIT
cp -R "$bundle" "$path/Vexlo.lv2"
export LV2_PATH="$path"

failures=0
check() {
  local what="$1"; shift
  if "$@"; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    failures=$((failures + 1))
  fi
}
has_line() { grep -qxF -- "$2" <<<"$1"; }
has_match() { grep -qE -- "$2" <<<"$1"; }

# lv2ls: exactly our plug-in, by URI and by name.
listed=$(lv2ls 2>&1)
echo "lv2ls: $listed"
check "lv2ls lists exactly $uri" [ "$listed" == "$uri" ]
check "lv2ls -n names it Vexlo" [ "$(lv2ls -n 2>&1)" == "Vexlo" ]

info=$(lv2info "$uri" 2>&1)
check "lv2info: name" has_match "$info" $'^\tName: +Vexlo$'
check "lv2info: author" has_match "$info" $'^\tAuthor: +kelvor-audio$'
check "lv2info: X11 UI" has_match "$info" $'^\t\t\tClass: +http://lv2plug.in/ns/extensions/ui#X11UI$'
check "lv2info: the author's e-mail is a mailto: address" has_match "$info" $'^\tAuthor Email: +mailto:support@kelvor-audio.com$'
check "lv2info: no homepage inside the bundle" bash -c '! grep -q "Author Homepage:.*file:" <<<"$1"' _ "$info"
check "lv2info: bundle in the temporary path" has_match "$info" $'^\tBundle: +file://'"$path"'/Vexlo.lv2/$'

# Ports: index, symbol and the two types lilv reports first for each.
ports=$(awk '/^\tPort [0-9]+:/ { port = $2 } /Symbol:/ { print port " " $2 }' <<<"$info")
expected_ports="0: audio_out_1
1: audio_out_2
2: in
3: out
4: latency
5: freeWheeling
6: enabled"
check "lv2info: the seven ports" [ "$ports" == "$expected_ports" ]
if [ "$ports" != "$expected_ports" ]; then echo "$ports"; fi

port_block() { awk -v p="Port $1:" '$0 ~ "^\t" p { on = 1; next } /^\tPort [0-9]+:/ { on = 0 } on' <<<"$info"; }
for p in 0 1; do
  block=$(port_block $p)
  check "port $p is an audio output" has_match "$block" "${lv2}AudioPort"
  check "port $p is an output" has_match "$block" "${lv2}OutputPort"
done
check "port 2 is the atom input" has_match "$(port_block 2)" "atom#AtomPort"
check "port 2 is an input" has_match "$(port_block 2)" "${lv2}InputPort"
check "port 3 is the atom output" has_match "$(port_block 3)" "atom#AtomPort"
check "port 6 defaults to enabled" has_match "$(port_block 6)" $'Default: +1.000000'

# The plug-in's own description as lilv has it: class and parameters.
lv2info -p "$path/description.ttl" "$uri" >/dev/null 2>&1
triples=$(serdi -i turtle -o ntriples "$path/description.ttl" 2>&1)
type="<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"
check "lilv's description: an instrument" \
  has_line "$triples" "<$uri> $type <${lv2}InstrumentPlugin> ."

# Parameters: writable and readable, each with its label, range and default
# (Attack 0..5 default 0, Decay 0..5 default 2, Sustain 0..1 default 1,
# Release 0..5 default 0).
dsp=$(serdi -i turtle -o ntriples "$path/Vexlo.lv2/dsp.ttl" 2>&1)
number() { # the numeric literal of subject $1's predicate $2 in the bundle's data
  grep -F "<$uri:$1> <$2> " <<<"$dsp" | sed -E 's/.*> "([^"]*)".*/\1/'
}
while read -r id label minimum maximum default; do
  check "$label is writable" has_line "$triples" "<$uri> <http://lv2plug.in/ns/ext/patch#writable> <$uri:$id> ."
  check "$label is readable" has_line "$triples" "<$uri> <http://lv2plug.in/ns/ext/patch#readable> <$uri:$id> ."
  check "$label is an lv2:Parameter" has_line "$dsp" "<$uri:$id> $type <${lv2}Parameter> ."
  check "$label label" has_line "$dsp" "<$uri:$id> <http://www.w3.org/2000/01/rdf-schema#label> \"$label\" ."
  for field in minimum:$minimum maximum:$maximum default:$default; do
    name=${field%%:*} wanted=${field#*:} actual=$(number "$id" "${lv2}${name}")
    check "$label $name $wanted (is $actual)" python3 -c "import sys; sys.exit(0 if float('$actual') == $wanted else 1)"
  done
done <<'TABLE'
ATTACK  Attack  0 5 0
DECAY   Decay   0 5 2
SUSTAIN Sustain 0 1 1
RELEASE Release 0 5 0
TABLE
# Versions by lv2core's rule: minor version zero, or an odd minor or micro
# version, marks a development version; a release has neither.
minor=$(grep -F "<$uri> <${lv2}minorVersion> " <<<"$dsp" | sed -E 's/.*> "?([0-9]+).*/\1/')
micro=$(grep -F "<$uri> <${lv2}microVersion> " <<<"$dsp" | sed -E 's/.*> "?([0-9]+).*/\1/')
check "a release's versions (minor $minor, micro $micro)" \
  python3 -c "import sys; m, u = int('$minor'), int('$micro'); sys.exit(0 if m > 0 and m % 2 == 0 and u % 2 == 0 else 1)"
check "the release is $version" has_match "$dsp" "revision> \"${version//./\\.}\""

check "exactly four parameters" [ "$(grep -c "patch#writable" <<<"$triples")" -eq 4 ]

[ $failures -eq 0 ] || { echo "$info"; exit 1; }
