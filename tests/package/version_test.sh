#!/usr/bin/env bash
# One version everywhere: CMake's project(VERSION) is read back from every
# place a user or a host sees it in the package: the .deb, the VST3 and the
# CLAP as a host reads them, the LV2's minor and micro versions, the AppStream
# release, the manual pages and `vexlo --version`.
# Usage: version_test.sh DIST VERSION WORK INSPECT_TOOL
source "$(dirname "$0")/package_support.sh"
version="$2"
find_deb "$1" "$version"
files="$3/files"
inspect="$4"
unpack_deb "$files"

IFS=. read -r major minor patch <<<"$version"
# lv2core keeps odd and zero minor versions for development releases: a
# release x.m.p is published as minor 2(m+1), micro 2p.
lv2_minor=$((2 * (minor + 1)))
lv2_micro=$((2 * patch))

same() { # same WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok    $1: $3"
  else
    echo "FAIL  $1: \"$3\", expected \"$2\""
    check_failed=1
  fi
}

same "the package's version" "${version}-1" "$(dpkg-deb -f "$deb" Version)"

inspected() { # the Version line vexlo-inspect prints of a plug-in
  HOME="$3/home" "$inspect" "$1" 2>/dev/null | sed -n 's/^Version  *//p' | head -n 1
}
mkdir -p "$3/home"
same "the VST3's version as a host reads it" "$version" "$(inspected "$files/usr/lib/vst3/Vexlo.vst3" vst3 "$3")"
same "the CLAP's version as a host reads it" "$version" "$(inspected "$files/usr/lib/clap/Vexlo.clap" clap "$3")"

dsp="$files/usr/lib/lv2/Vexlo.lv2/dsp.ttl"
same "the LV2's minor version" "$lv2_minor" "$(sed -n 's/.*lv2:minorVersion  *\([0-9]*\).*/\1/p' "$dsp" | head -n 1)"
same "the LV2's micro version" "$lv2_micro" "$(sed -n 's/.*lv2:microVersion  *\([0-9]*\).*/\1/p' "$dsp" | head -n 1)"

same "the LV2's release" "$version" "$(sed -n 's/.*doap:revision  *"\([^"]*\)".*/\1/p' "$dsp" | head -n 1)"

metainfo="$files/usr/share/metainfo/com.kelvor_audio.vexlo.metainfo.xml"
same "the AppStream release" "$version" "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo")"

for page in vexlo vexlo-render; do
  same "the $page(1) page's source" "Vexlo $version" \
    "$(zcat "$files/usr/share/man/man1/$page.1.gz" | sed -n 's/^\.TH [^ ]* 1 "[^"]*" "\([^"]*\)".*/\1/p')"
done

same "vexlo --version" "Vexlo $version" \
  "$(env -u DISPLAY HOME="$3/home" timeout 30 "$files/usr/bin/vexlo" --version 2>/dev/null)"
exit "$check_failed"
