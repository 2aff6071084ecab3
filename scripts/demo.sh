#!/usr/bin/env bash
# The main job: builds the release plug-in (VST3, LV2, CLAP and the
# standalone player) and its command-line hosts, installs the bundles into
# ~/.vst3, ~/.lv2 and ~/.clap and the player into ~/.local/bin with a desktop
# entry, shows what a host sees of each installed bundle, synthesises a
# demonstration sample (an 808-style bass hit) and renders the built-in phrase
# with it into demo.wav in the project folder, and through the LV2 and the
# CLAP to check that they sound the same.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bash scripts/setup.sh

export CCACHE_BASEDIR="$root"
jobs=${VEXLO_JOBS:-$(nproc)}

echo "=== build (release)"
cmake --preset release >/dev/null
cmake --build build/release -j "$jobs" --target Vexlo_VST3 Vexlo_LV2 Vexlo_CLAP Vexlo_Standalone vexlo-inspect vexlo-render

artefacts="build/release/source/Vexlo_artefacts/Release"
vst3="$HOME/.vst3/Vexlo.vst3"
lv2="$HOME/.lv2/Vexlo.lv2"
clap="$HOME/.clap/Vexlo.clap"
player="$HOME/.local/bin/vexlo"
icon="$HOME/.local/share/icons/hicolor/scalable/apps/vexlo.svg"
desktop="$HOME/.local/share/applications/vexlo.desktop"

staged=()
trap 'rm -rf "${staged[@]}"' EXIT

# Copies into a staging folder in the home folder (outside every folder a
# host scans, on the same file system), then swaps it in with a rename, so a
# host never finds half a bundle, or half a program, under the real name.
install_swapped() {
  local from="$1" to="$2" staging
  mkdir -p "$(dirname "$to")"
  staging=$(mktemp -d "$HOME/.vexlo-install.XXXXXX")
  staged+=("$staging")
  cp -R "$from" "$staging/$(basename "$to")"
  if [ -d "$to" ]; then rm -rf "$to"; fi
  mv -f "$staging/$(basename "$to")" "$to"
  rmdir "$staging"
  echo "installed $to"
}

echo "=== install"
install_swapped "$artefacts/VST3/Vexlo.vst3" "$vst3"
install_swapped "$artefacts/LV2/Vexlo.lv2" "$lv2"
install_swapped "$artefacts/CLAP/Vexlo.clap" "$clap"
install_swapped "$artefacts/Standalone/vexlo" "$player"
install_swapped resources/vexlo-icon.svg "$icon"
entry=$(mktemp -d)/vexlo.desktop
staged+=("$(dirname "$entry")")
sed -e "s|^Exec=vexlo |Exec=$player |" resources/vexlo.desktop >"$entry"
desktop-file-validate "$entry"
install_swapped "$entry" "$desktop"
chmod 644 "$desktop"

echo "=== what a host sees of the installed VST3"
build/release/tools/describe/vexlo-inspect "$vst3"
echo "=== what a host sees of the installed LV2"
build/release/tools/describe/vexlo-inspect "$lv2"
echo "=== what a host sees of the installed CLAP"
build/release/tools/describe/vexlo-inspect "$clap"

echo "=== demo sample"
mkdir -p build/demo
build/release/tools/render/vexlo-render --make-demo-sample build/demo/808-bass-hit.wav

echo "=== render"
render() {
  build/release/tools/render/vexlo-render \
    --plugin "$1" \
    --sample build/demo/808-bass-hit.wav \
    --release 0.25 \
    --tail 2 \
    --out "$2"
}
render "$vst3" demo.wav
# Every other format must sound sample for sample as the VST3 does.
same_as_vst3() {
  echo "=== the same through the installed $1"
  render "$2" "build/demo/demo-$1.wav"
  if cmp -s demo.wav "build/demo/demo-$1.wav"; then
    echo "the $1 render is sample-identical to the VST3's"
  else
    echo "the $1 render differs from the VST3's" >&2
    exit 1
  fi
}
same_as_vst3 LV2 "$lv2"
same_as_vst3 CLAP "$clap"

echo
echo "demo.wav:        $root/demo.wav"
echo "VST3 installed:  $vst3"
echo "LV2 installed:   $lv2"
echo "CLAP installed:  $clap"
echo "player:          $player (desktop entry $desktop)"
