#!/usr/bin/env bash
# The Windows VST3 and tools under Wine against the Linux VST3 and tools of
# the same tree: what a host sees must be the same, line for line, apart from
# where the bundle is; the demo phrase must render to the same samples.
# usage: compare_with_linux.sh WINE WINDOWS_BUNDLE INSPECT.exe RENDER.exe LINUX_BUILD
set -euo pipefail
wine="$1" win_bundle="$2" win_inspect="$3" win_render="$4" linux_build="$5"

linux_bundle="$linux_build/source/Vexlo_artefacts/Release/VST3/Vexlo.vst3"
linux_inspect="$linux_build/tools/describe/vexlo-inspect"
linux_render="$linux_build/tools/render/vexlo-render"
for f in "$linux_bundle" "$linux_inspect" "$linux_render"; do
  [ -e "$f" ] || { echo "the Linux release build is missing $f (build the release preset first)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows_path() { echo "Z:${1//\//\\}"; }

# What a host sees. The bundle line names each build's own file.
"$linux_inspect" "$linux_bundle" | grep -v '^Bundle' >"$work/linux.txt"
"$wine" "$win_inspect" "$(windows_path "$win_bundle")" | grep -v '^Bundle' >"$work/windows.txt"
grep -q 'Vexlo' "$work/linux.txt"
if ! diff -u "$work/linux.txt" "$work/windows.txt"; then
  echo "the Windows VST3 describes itself differently"; exit 1
fi
echo "host view: the same ($(wc -l <"$work/linux.txt") lines)"

# The demo: the same synthesised sample and phrase through both bundles.
"$linux_render" --make-demo-sample "$work/demo-sample.wav" >/dev/null
"$linux_render" --plugin "$linux_bundle" --sample "$work/demo-sample.wav" --out "$work/linux.wav" >/dev/null
"$wine" "$win_render" --plugin "$(windows_path "$win_bundle")" --sample "$(windows_path "$work/demo-sample.wav")" \
  --out "$(windows_path "$work/windows.wav")" >/dev/null

python3 - "$work/linux.wav" "$work/windows.wav" <<'PY'
import sys, wave
def samples(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 3, path
        raw = w.readframes(w.getnframes())
        return w.getnchannels(), w.getframerate(), [int.from_bytes(raw[i:i+3], 'little', signed=True) for i in range(0, len(raw), 3)]
lc, lr, linux = samples(sys.argv[1])
wc, wr, windows = samples(sys.argv[2])
assert (lc, lr, len(linux)) == (wc, wr, len(windows)), ((lc, lr, len(linux)), (wc, wr, len(windows)))
assert max(map(abs, linux)) > 2**20, "the Linux render is nearly silent"
worst = max(abs(a - b) for a, b in zip(linux, windows))
differing = sum(a != b for a, b in zip(linux, windows))
print(f"demo render: {len(linux) // lc} frames x {lc} channels, {differing} samples differ, largest difference {worst} LSB of 24 bits")
sys.exit(0 if worst == 0 else 1)
PY
