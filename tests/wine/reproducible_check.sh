#!/usr/bin/env bash
# The Windows installer and zip, made twice from copies of the build's stage
# folder: in two other folders, one copy with every file dated 2001, both
# with the same SOURCE_DATE_EPOCH. Both packages are the same, bit for bit,
# and every entry of the zip is dated SOURCE_DATE_EPOCH.
# usage: reproducible_check.sh STAGE WORK PACKAGING_ARGS... (the cmake -D... -P MakePackages.cmake arguments)
set -euo pipefail
stage="$1" work="$2"; shift 2
[ -d "$stage" ] || { echo "FAIL: no stage folder at $stage (the windows build makes it)"; exit 1; }
stem=$(basename "$stage")
export SOURCE_DATE_EPOCH=1767225600   # 2026-01-01 00:00:00 UTC

rm -rf "$work"
for copy in first second-copy; do
  mkdir -p "$work/$copy"
  cp -R "$stage" "$work/$copy/$stem"
done
find "$work/second-copy" -exec touch -h -d '2001-02-03 04:05:06' {} +

for copy in first second-copy; do
  cmake -DSTAGED=ON "-DSTAGE=$work/$copy/$stem" "-DINSTALLER=$work/$copy/out/$stem-setup.exe" \
        "-DZIP=$work/$copy/out/$stem.zip" "$@" >"$work/$copy.log" 2>&1 \
    || { cat "$work/$copy.log"; echo "FAIL: packaging the $copy copy"; exit 1; }
done

failed=0
for f in "$stem-setup.exe" "$stem.zip"; do
  if cmp "$work/first/out/$f" "$work/second-copy/out/$f"; then
    echo "ok    $f is the same from both copies ($(stat -c %s "$work/first/out/$f") bytes)"
  else
    echo "FAIL  $f differs between the two copies"
    failed=1
  fi
done
python3 - "$work/first/out/$stem.zip" <<'PY' || failed=1
import sys, time, zipfile
want = time.gmtime(1767225600)[:6]
dates = {i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()}
print(("ok    " if dates == {want} else "FAIL  ") + f"the zip's entries are dated {sorted(dates)}, SOURCE_DATE_EPOCH is {want}")
sys.exit(0 if dates == {want} else 1)
PY
exit "$failed"
