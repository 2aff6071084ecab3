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
#   - the installed desktop entry and metainfo pass their validators;
#   - the package leaves /usr/share/Kelvor-Audio/Vexlo to sample libraries;
#   - `apt-get purge vexlo` leaves no file of ours.
# The chroot needs root: anyone else gets a skip (77) with the reason.
# Usage: fresh_root_test.sh DIST VERSION WORK RENDER_TOOL BUILT_VST3 LV2_URI
source "$(dirname "$0")/package_support.sh"
version="$2"
work="$3"
render_tool="$4"
built_vst3="$5"
lv2_uri="$6"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making and entering a Debian root (mmdebstrap, chroot) needs root"
  exit 77
fi
find_deb "$1" "$version"

sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && sources+=("$f")
done
if [ ${#sources[@]} -eq 0 ]; then
  echo "no apt sources in /etc/apt/sources.list*" >&2
  exit 1
fi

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
root="$1" deb="$2" version="$3" lv2_uri="$4" host="$5"; shift 5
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
  --customize-hook="bash '$work/in-root.sh' \"\$1\" '$deb' '$version' '$lv2_uri' '$work/host' ${render_args[*]}" \
  bookworm "$work/root" "${sources[@]}" || status=$?

if [ "$status" -eq 0 ]; then
  rm -rf "$work/root"
else
  echo "the root is kept for a look in $work/root"
fi
exit "$status"
