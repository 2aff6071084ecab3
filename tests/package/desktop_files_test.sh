#!/usr/bin/env bash
# The desktop's files as the package installs them: the desktop entry and the
# AppStream metainfo pass their validators, the entry opens a file and names
# the formats, and the icon it names is there at every size.
# Usage: desktop_files_test.sh DIST VERSION WORK
source "$(dirname "$0")/package_support.sh"
find_deb "$1" "$2"
files="$3/files"
unpack_deb "$files"

entry="$files/usr/share/applications/vexlo.desktop"
metainfo="$files/usr/share/metainfo/com.kelvor_audio.vexlo.metainfo.xml"

check "desktop-file-validate passes the entry" desktop-file-validate "$entry"
check "appstreamcli validate passes the metainfo" appstreamcli validate --no-net --pedantic "$metainfo"
check "the entry opens one file: Exec=vexlo %f" grep -qx 'Exec=vexlo %f' "$entry"
for type in audio/x-wav audio/x-aiff audio/flac audio/x-vorbis+ogg audio/mpeg; do
  check "the entry offers to open $type" \
    bash -c "sed -n 's/^MimeType=//p' '$entry' | tr ';' '\\n' | grep -qxF '$type'"
done
check "the entry's icon is vexlo" grep -qx 'Icon=vexlo' "$entry"
for size in scalable/apps/vexlo.svg 48x48/apps/vexlo.png 128x128/apps/vexlo.png 256x256/apps/vexlo.png; do
  check "the icon is installed as hicolor/$size" test -s "$files/usr/share/icons/hicolor/$size"
done
check "the metainfo launches the entry" grep -q '<launchable type="desktop-id">vexlo.desktop</launchable>' "$metainfo"
exit "$check_failed"
