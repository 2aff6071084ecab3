#!/usr/bin/env bash
# The main job: builds the release plug-in and its command-line hosts,
# installs the bundle into ~/.vst3, shows what a host sees of the installed
# bundle, synthesises a demonstration sample (an 808-style bass hit) and
# renders the built-in phrase with it into demo.wav in the project folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bash scripts/setup.sh

export CCACHE_BASEDIR="$root"
jobs=${VEXLO_JOBS:-$(nproc)}

echo "=== build (release)"
cmake --preset release >/dev/null
cmake --build build/release -j "$jobs" --target Vexlo_VST3 vexlo-inspect vexlo-render

built="build/release/source/Vexlo_artefacts/Release/VST3/Vexlo.vst3"
installed="$HOME/.vst3/Vexlo.vst3"

echo "=== install"
mkdir -p "$HOME/.vst3"
# Copy next to the old bundle first, then swap, so a host never finds half a
# bundle under the real name.
staging=$(mktemp -d "$HOME/.vst3/.Vexlo.vst3.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R "$built" "$staging/Vexlo.vst3"
rm -rf "$installed"
mv "$staging/Vexlo.vst3" "$installed"
echo "installed $installed"

echo "=== what a host sees of the installed bundle"
build/release/tools/describe/vexlo-inspect "$installed"

echo "=== demo sample"
mkdir -p build/demo
build/release/tools/render/vexlo-render --make-demo-sample build/demo/808-bass-hit.wav

echo "=== render"
build/release/tools/render/vexlo-render \
  --plugin "$installed" \
  --sample build/demo/808-bass-hit.wav \
  --release 0.25 \
  --tail 2 \
  --out demo.wav

echo
echo "demo.wav:       $root/demo.wav"
echo "VST3 installed: $installed"
