#!/usr/bin/env bash
# Builds the Windows release into dist/:
#   dist/Vexlo-<version>-win64-setup.exe   the installer (NSIS; /S installs silently)
#   dist/Vexlo-<version>-win64.zip         the VST3 bundle, a read-me and the licences
# Given the same SOURCE_DATE_EPOCH, the same source makes the same bytes.
# The version is the project's (project(VERSION) in CMakeLists.txt). The
# windows build (scripts/build-windows.sh, which builds its libraries the
# first time) makes both; packaging/windows says what they hold.
# VEXLO_JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

# scripts/build-windows.sh sets SOURCE_DATE_EPOCH (the release's date, or
# the caller's), which dates the zip's entries; the installer holds no dates.
bash scripts/build-windows.sh
out=build/windows/packaging/windows/out
shopt -s nullglob
made=("$out"/Vexlo-*-win64-setup.exe "$out"/Vexlo-*-win64.zip)
[ ${#made[@]} -eq 2 ] || { echo "expected one installer and one zip in $out, found: ${made[*]:-none}" >&2; exit 1; }
mkdir -p dist
cp "${made[@]}" dist/
for f in "${made[@]}"; do echo "dist/$(basename "$f")"; done
