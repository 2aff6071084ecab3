#!/usr/bin/env bash
# The package on a machine with nothing built: a fresh minimal Debian 12 root
# made by mmdebstrap from this machine's own apt sources, the .deb installed
# there by `apt-get install ./vexlo_*.deb` (apt resolves its dependencies as
# a user's would), and then, in that root:
#   - every library the installed programs and plug-ins name (linked, or
#     opened by name at run time, as JUCE opens the X11 libraries) is there;
#   - lv2ls lists the plug-in's URI;
#   - vexlo-render renders the demo phrase through /usr/lib/vst3, /usr/lib/lv2
#     and /usr/lib/clap (and through its default, with no --plugin), each
#     sample-identical to this build tree's render of its own VST3;
#   - vexlo --version prints the version;
#   - the player's window, on an X server in the root, shows its labels, and
#     shows none once fontconfig's configuration is taken away (so the text
#     comes from the font set-up the package depends on);
#   - the installed desktop entry and metainfo pass their validators;
#   - the package leaves /usr/share/Kelvor-Audio/Vexlo to sample libraries;
#   - `apt-get purge vexlo` leaves no file of ours.
# The chroot needs root: anyone else runs it through sudo, or it fails.
# Usage: fresh_root_test.sh DIST VERSION WORK RENDER_TOOL BUILT_VST3 LV2_URI
source "$(dirname "$0")/package_support.sh"
run_as_root "$0" "$@"
pixels="$(cd "$(dirname "$0")/../support" && pwd)/xwd_pixels.py"
version="$2"
work="$3"
render_tool="$4"
built_vst3="$5"
lv2_uri="$6"

find_deb "$1" "$version"
apt_sources

rm -rf "$work"
mkdir -p "$work/host"

# The build tree's render of the demo phrase, to compare with.
"$render_tool" --make-demo-sample "$work/host/808-bass-hit.wav" >/dev/null
render_args=(--sample /tmp/vexlo-test/808-bass-hit.wav --release 0.25 --tail 2)
HOME="$work/host" "$render_tool" --plugin "$built_vst3" --sample "$work/host/808-bass-hit.wav" \
  --release 0.25 --tail 2 --out "$work/host/reference.wav" >/dev/null

# Run inside the root by mmdebstrap, which mounts /proc, /sys and /dev there
# for its hooks and takes them down again whatever happens.
cat >"$work/in-root.sh" <<'INROOT'
set -uo pipefail
root="$1" deb="$2" version="$3" lv2_uri="$4" host="$5" pixels="$6"; shift 6
render_args=("$@")
failed=0
check() {
  local what="$1"; shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failed=1; fi
}
in_root() { chroot "$root" env -u DISPLAY HOME=/root LC_ALL=C.UTF-8 "$@"; }

mkdir -p "$root/tmp/vexlo-test"
cp "$deb" "$host/808-bass-hit.wav" "$root/tmp/vexlo-test/"
find "$root" -xdev -iname '*vexlo*' -not -path "$root/tmp/*" | sort >"$host/ours-before.txt"

echo "=== apt-get install ./$(basename "$deb")"
if ! in_root sh -c "cd /tmp/vexlo-test && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")"; then
  echo "FAIL  apt-get installs the package"
  exit 1
fi
in_root dpkg-query -L vexlo | sort >"$host/installed.txt"
check "the package owns nothing under /usr/share/Kelvor-Audio" \
  bash -c "! grep -q '^/usr/share/Kelvor-Audio' '$host/installed.txt'"

check "desktop-file-validate passes the installed entry" \
  desktop-file-validate "$root/usr/share/applications/vexlo.desktop"
check "appstreamcli validate passes the installed metainfo" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/com.kelvor_audio.vexlo.metainfo.xml"

# The libraries named in the binaries, linked or not: dpkg-shlibdeps sees
# only the linked ones, debian/control lists those JUCE opens by name.
# libXss (the screen saver extension) is optional: JUCE goes on without it.
# libVexloJuce.so is the LV2 bundle's own, opened by its path.
missing=()
libraries=$(in_root ldconfig -p)
while read -r elf; do
  for soname in $(strings "$root$elf" | grep -E '^lib[A-Za-z0-9_+-]+\.so(\.[0-9]+)*$' | sort -u); do
    case "$soname" in libXss.so.1|libVexloJuce.so) continue ;; esac
    grep -q "^[[:space:]]*$soname " <<<"$libraries" || missing+=("$soname (named in $elf)")
  done
done < <(while read -r path; do
           [ -f "$root$path" ] && head -c 4 "$root$path" | grep -q 'ELF' && echo "$path"
         done <"$host/installed.txt")
check "every library the binaries name is installed: missing ${missing[*]:-none}" test ${#missing[@]} -eq 0

echo "=== lilv's tools"
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends lilv-utils >/dev/null
check "lv2ls lists $lv2_uri" bash -c "chroot '$root' lv2ls | grep -qxF '$lv2_uri'"

renders_like_the_build() { # NAME [--plugin PATH]
  local name="$1"; shift
  in_root vexlo-render "$@" "${render_args[@]}" --out "/tmp/vexlo-test/$name.wav" >"$host/render-$name.txt" 2>&1 \
    && cmp "$root/tmp/vexlo-test/$name.wav" "$host/reference.wav" \
    || { cat "$host/render-$name.txt"; return 1; }
}
for plugin in /usr/lib/vst3/Vexlo.vst3 /usr/lib/lv2/Vexlo.lv2 /usr/lib/clap/Vexlo.clap; do
  check "vexlo-render through $plugin is sample-identical to the build tree's" \
    renders_like_the_build "$(basename "$plugin")" --plugin "$plugin"
done
check "vexlo-render with no --plugin plays /usr/lib/vst3, sample-identical" \
  renders_like_the_build default
check "vexlo-render names the installed VST3 when given no --plugin" \
  grep -q "/usr/lib/vst3/Vexlo.vst3" "$host/render-default.txt"

check "vexlo --version prints \"Vexlo $version\"" \
  test "$(in_root timeout 30 vexlo --version 2>&1)" = "Vexlo $version"

echo "=== the player's window on an X server in the root"
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends \
  xvfb xauth x11-utils x11-apps >/dev/null
# The player with a home of its own, until its window is up and painted;
# then a capture of the window.
cat >"$root/tmp/vexlo-test/capture.sh" <<'CAPTURE'
out="$1"
export HOME=/tmp/vexlo-test/player-home XDG_CONFIG_HOME=/tmp/vexlo-test/player-home/.config
rm -rf "$HOME"; mkdir -p "$HOME"
vexlo >/tmp/vexlo-test/player.log 2>&1 &
player=$!
window=""
for _ in $(seq 1 150); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Vexlo/ && $NF ~ /^\+/ { print $1; exit }')
  [ -n "$window" ] && break
  sleep 0.2
done
# JUCE paints within a fraction of a second of showing the window.
[ -n "$window" ] && sleep 2 && xwd -id "$window" -silent >"$out"
kill "$player" 2>/dev/null; wait "$player" 2>/dev/null
[ -s "$out" ]
CAPTURE
# The share of light pixels (the labels are light on the dark editor).
light_share() { python3 "$pixels" "$1" share-where "min(r, g, b) > 200"; }
captured() { # NAME: a capture of the player's window into $host/NAME.xwd
  # The X server listens on a socket of the root's own /tmp only: it shares
  # no display name with the machine's servers.
  in_root xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -nolisten local" sh /tmp/vexlo-test/capture.sh "/tmp/vexlo-test/$1.xwd" \
    && cp "$root/tmp/vexlo-test/$1.xwd" "$host/$1.xwd" \
    || { cat "$root/tmp/vexlo-test/player.log"; return 1; }
}
if check "the player's window opens on Xvfb in the root" captured with-fonts; then
  python3 "$pixels" "$host/with-fonts.xwd" png "$host/with-fonts.png"
  share=$(light_share "$host/with-fonts.xwd")
  check "the window shows its labels: light text on $share of it (more than 0.0005)" \
    python3 -c "import sys; sys.exit(0 if $share > 0.0005 else 1)"
  # Without fontconfig's configuration JUCE finds no font folder: the same
  # window then has no text, which is what the check above tells apart.
  mv "$root/etc/fonts" "$root/etc/fonts.hidden"
  if captured without-fonts; then
    bare=$(light_share "$host/without-fonts.xwd")
    check "without fontconfig's configuration the labels go ($bare light, against $share)" \
      python3 -c "import sys; sys.exit(0 if $bare < $share / 4 else 1)"
  else
    check "the player's window opens without fontconfig's configuration" false
  fi
  mv "$root/etc/fonts.hidden" "$root/etc/fonts"
fi

echo "=== apt-get purge vexlo"
DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -q vexlo >/dev/null
left=()
while read -r path; do
  # Folders the package shares with others (/usr/bin, /usr/lib/lv2, ...)
  # stay while something else is in them; every file and folder of ours goes.
  if [ -e "$root$path" ] && ! [ -d "$root$path" -a -n "$(ls -A "$root$path" 2>/dev/null)" ]; then
    left+=("$path")
  fi
  case "$path" in
    */Vexlo.vst3|*/Vexlo.lv2|/usr/share/doc/vexlo) [ -e "$root$path" ] && left+=("$path") ;;
  esac
done <"$host/installed.txt"
check "apt-get purge leaves none of the package's files: ${left[*]:-none}" test ${#left[@]} -eq 0
find "$root" -xdev -iname '*vexlo*' -not -path "$root/tmp/*" | sort >"$host/ours-after.txt"
check "no file named after Vexlo is left anywhere in the root" \
  diff -u "$host/ours-before.txt" "$host/ours-after.txt"
check "no desktop database still names vexlo.desktop" \
  bash -c "! grep -rqs vexlo '$root/usr/share/applications' '$root/usr/share/icons'"
exit "$failed"
INROOT

echo "=== mmdebstrap: a minimal Debian 12 root from ${sources[*]}"
status=0
mmdebstrap --quiet --variant=apt --mode=root \
  --customize-hook="bash '$work/in-root.sh' \"\$1\" '$deb' '$version' '$lv2_uri' '$work/host' '$pixels' ${render_args[*]}" \
  bookworm "$work/root" "${sources[@]}" || status=$?

if [ "$status" -eq 0 ]; then
  rm -rf "$work/root"
else
  echo "the root is kept for a look in $work/root"
fi
give_back "$work/host"
exit "$status"
