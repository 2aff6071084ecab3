#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own made afresh (a
# machine with nothing of ours on it): a silent install puts the bundle where
# VST3 hosts look and registers its uninstaller with Apps and Features; the
# Windows checks then load the bundle from there; the uninstaller named in
# the registry, run silently, leaves the machine as it was before, and a
# second install and uninstall leave another vendor's plug-in alone.
# usage: install_check.sh WINE INSTALLER BUILT_BUNDLE WineHostTests.exe INSPECT.exe LINUX_BUILD VERSION PUBLISHER PREFIX
set -euo pipefail
wine="$1" installer="$2" built="$3" host_tests="$4" inspect="$5" linux_build="$6" version="$7" publisher="$8" prefix="$9"

export VEXLO_WINEPREFIX="$prefix"
rm -rf "$prefix"
wineserver_wait() { WINEPREFIX="$prefix" timeout 300 /usr/lib/wine/wineserver -w; }
windows_path() { echo "Z:${1//\//\\}"; }
# A path on drive C: as this machine sees it in the prefix.
linux_path() { local p="${1#C:\\}"; echo "$prefix/drive_c/${p//\\//}"; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexlo'
# One value of the uninstall key, as `reg query` prints it.
value() { "$wine" reg query "$key" /v "$1" | sed -n "s/^ *$1  *REG_[A-Z_]*  *//p"; }
# Every file and folder of the prefix's drive C: apart from the temporary
# folders, where the uninstaller runs a copy of itself that Windows deletes
# at the next restart.
listing() { (cd "$prefix/drive_c" && find . -path './users/*/Temp' -prune -o -print | LC_ALL=C sort); }
fail() { echo "FAIL: $*"; exit 1; }

"$wine" cmd /c ver >/dev/null   # makes the prefix
wineserver_wait
listing >"$prefix.before"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "a fresh prefix already has the uninstall key"

echo "--- silent install"
"$wine" "$(windows_path "$installer")" /S
wineserver_wait

# Where every VST3 host on Windows looks: %COMMONPROGRAMFILES%\VST3.
common=$("$wine" cmd /c echo %COMMONPROGRAMFILES%)
[ "$common" = 'C:\Program Files\Common Files' ] || fail "COMMONPROGRAMFILES is '$common'"
bundle='C:\Program Files\Common Files\VST3\Vexlo.vst3'
[ -d "$(linux_path "$bundle")" ] || fail "no bundle in $bundle"
diff -r "$built" "$(linux_path "$bundle")" || fail "the installed bundle differs from the built one"

[ "$(value DisplayName)" = "Vexlo" ] || fail "DisplayName is '$(value DisplayName)'"
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(value DisplayVersion)', the project's version is $version"
[ "$(value Publisher)" = "$publisher" ] || fail "Publisher is '$(value Publisher)'"
uninstall=$(value UninstallString)
quiet=$(value QuietUninstallString)
[ "$quiet" = "$uninstall /S" ] || fail "QuietUninstallString '$quiet' is not '$uninstall /S'"
uninstaller=$(sed -n 's/^"\(.*\)"$/\1/p' <<<"$uninstall")
[ -n "$uninstaller" ] || fail "UninstallString '$uninstall' names no program in quotes"
[ -f "$(linux_path "$uninstaller")" ] || fail "no uninstaller at $uninstaller"
# Apps and Features shows the entry's icon and size.
icon=$(value DisplayIcon)
[ -n "$icon" ] || fail "the uninstall entry has no DisplayIcon"
[ "$(head -c 4 "$(linux_path "$icon")" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 00000100 ] \
  || fail "DisplayIcon '$icon' is not an icon file"
size=$(value EstimatedSize)
installed_kib=$(( ($(du -sb "$(linux_path "$bundle")" | cut -f1) + $(du -sb "$(linux_path "$(value InstallLocation)")" | cut -f1)) / 1024 ))
[ -n "$size" ] && [ $((size)) -ge $((installed_kib * 9 / 10)) ] && [ $((size)) -le $((installed_kib * 11 / 10 + 64)) ] \
  || fail "EstimatedSize is '$size' KiB, the installed files are $installed_kib KiB"
echo "installed: $bundle, DisplayVersion $version, uninstaller $uninstaller, DisplayIcon $icon, EstimatedSize $((size)) KiB"

echo "--- the installed bundle as a host sees it"
"$linux_build/tools/describe/vexlo-inspect" "$linux_build/source/Vexlo_artefacts/Release/VST3/Vexlo.vst3" \
  | grep -v '^Bundle' >"$prefix.linux.txt"
"$wine" "$inspect" "$bundle" | grep -v '^Bundle' >"$prefix.installed.txt"
grep -q Vexlo "$prefix.linux.txt"
diff -u "$prefix.linux.txt" "$prefix.installed.txt" || fail "the installed VST3 describes itself differently from the Linux one"

echo "--- the Windows checks on the installed bundle"
status=0
VEXLO_BUNDLE="$bundle" "$wine" "$host_tests" --gtest_filter='HostView*:HostState*:RenderedAudio*:WineFiles*:WineState*' \
  >"$prefix.checks.txt" 2>&1 || status=$?
grep -E '^\[ *(OK|FAILED|PASSED) *\]|^\[==========\]' "$prefix.checks.txt" || true
[ "$status" -eq 0 ] || { cat "$prefix.checks.txt"; fail "the Windows checks fail on the installed bundle"; }
grep -q '^\[  PASSED  \] [1-9]' "$prefix.checks.txt" || fail "no Windows check ran"
wineserver_wait

echo "--- silent uninstall with the registry's QuietUninstallString"
"$wine" "$uninstaller" /S
# The uninstaller hands over to a copy of itself and returns at once; the
# copy has finished when the prefix's server has no program left.
wineserver_wait
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the uninstall key is still there"
listing >"$prefix.after"
diff -u "$prefix.before" "$prefix.after" || fail "the uninstall left files behind (+) or removed others (-)"
echo "uninstalled: no file of ours and no uninstall key left"

echo "--- again beside another plug-in, which the uninstall leaves alone"
other="$prefix/drive_c/Program Files/Common Files/VST3/Other.vst3/Contents/x86_64-win"
mkdir -p "$other"
echo "another vendor's plug-in" >"$other/Other.vst3"
listing >"$prefix.before-other"
"$wine" "$(windows_path "$installer")" /S
wineserver_wait
[ -d "$(linux_path "$bundle")" ] || fail "no bundle in $bundle"
"$wine" "$uninstaller" /S
wineserver_wait
listing >"$prefix.after-other"
diff -u "$prefix.before-other" "$prefix.after-other" || fail "the uninstall beside another plug-in changed other files"
echo "uninstalled again: the other plug-in and the VST3 folder are left as they were"
