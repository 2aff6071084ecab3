#!/usr/bin/env bash
# The editor at 96 DPI (100 %) and at 144 DPI (150 %, Wine's LogPixels) in a
# host that talks to it through the VST3 interfaces alone (vexlo-view-host)
# and follows its resizeView requests: at 150 % the window grows to
# 900 x 600 and shows the whole editor, the menu button and the four knobs
# included, as at 100 % in 600 x 400.
# usage: dpi_check.sh WINE VIEW_HOST.exe BUNDLE WORK_DIR
set -euo pipefail
wine="$1" host="$2" bundle="$3" work="$4"
mkdir -p "$work"
windows_path() { echo "Z:${1//\//\\}"; }

check() { # dpi, width, height
  local dpi=$1 width=$2 height=$3 prefix="$work/prefix-$1"
  export VEXLO_WINEPREFIX="$prefix"
  if [ ! -f "$prefix/.dpi-$dpi" ]; then
    rm -rf "$prefix"
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    # Wine reads the setting when its server starts.
    WINEPREFIX="$prefix" timeout 120 /usr/lib/wine/wineserver -w
    touch "$prefix/.dpi-$dpi"
  fi
  local out="$work/view-$dpi.txt" bmp="$work/view-$dpi.bmp"
  rm -f "$bmp"
  "$wine" "$host" "$(windows_path "$bundle")" --scale --bmp "$(windows_path "$bmp")" >"$out"
  echo "--- $dpi DPI"; cat "$out"
  grep -q "^screen LOGPIXELSX as the host sees it: $dpi$" "$out" || { echo "FAIL: Wine is not at $dpi DPI"; exit 1; }
  grep -q "^at the end: host client $width x $height, plug-in child window $width x $height$" "$out" \
    || { echo "FAIL: the window is not $width x $height"; exit 1; }
  python3 - "$bmp" "$width" "$height" <<'PY'
import struct, sys
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
w, h = struct.unpack_from("<ii", data, 18)
assert h < 0, "rows bottom first"
h = -h
assert (w, h) == (width, height), (w, h)
def pixel(x, y):
    b, g, r, _ = data[offset + (y * w + x) * 4: offset + (y * w + x) * 4 + 4]
    return r, g, b
def count(x0, y0, x1, y1, test):
    return sum(test(*pixel(x, y)) for y in range(int(y0 * h), int(y1 * h)) for x in range(int(x0 * w), int(x1 * w)))
s = (width / 600) ** 2
# The four knobs' pale pink pointers, in the bottom right; the menu button's
# light label, top right: both where the editor lays them out, at this scale.
pointers = count(0.40, 0.72, 1.0, 1.0, lambda r, g, b: r > 200 and g > 150 and b > 150 and r - g > 30)
label = count(0.75, 0.0, 0.95, 0.08, lambda r, g, b: min(r, g, b) > 190)
print(f"knob pointer pixels {pointers}, button label pixels {label}")
ok = pointers >= 60 * s and label >= 40 * s
sys.exit(0 if ok else 1)
PY
}

check 96 600 400
check 144 900 600
