#!/usr/bin/env bash
# The built bundle's module is a 64-bit Windows DLL with the VST3 entry
# points, and imports only DLLs every Windows has: the C and C++ runtimes are
# linked in, so nothing from MinGW has to be installed beside it.
set -euo pipefail
bundle="$1"
module="$bundle/Contents/x86_64-win/Vexlo.vst3"
[ -f "$module" ] || { echo "no module at $module"; exit 1; }

objdump=x86_64-w64-mingw32-objdump
headers=$("$objdump" -p "$module")
grep -q '^Magic.*020b' <<<"$headers" || { echo "not a PE32+ image"; exit 1; }

for entry in GetPluginFactory InitDll ExitDll; do
  grep -qE "\] $entry$" <<<"$headers" || { echo "does not export $entry"; exit 1; }
done

imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$headers" | sort -u)
echo "imports:" $imports
system='^(advapi32|comdlg32|crypt32|d2d1|dwrite|dxgi|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|opengl32|rpcrt4|shell32|shlwapi|user32|uuid|version|winmm|wininet|ws2_32|wsock32|ucrtbase|api-ms-win-.*|dwmapi|setupapi|winhttp|comctl32|usp10|imagehlp|dbghelp|bcrypt|ntdll|iphlpapi|wtsapi32|d3d11|d3d9|dxva2|mfplat|msimg32|hid|uxtheme)\.dll$'
unexpected=$(grep -vE "$system" <<<"$imports" || true)
[ -z "$unexpected" ] || { echo "imports DLLs that are not Windows' own:" $unexpected; exit 1; }
