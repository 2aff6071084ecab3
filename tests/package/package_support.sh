# Shared by the package tests: the .deb that scripts/package.sh wrote (the
# Package.BuildsTheDeb fixture), unpacked into a folder of the test's own.
# Usage: source package_support.sh DIST VERSION; then $deb, and
# unpack_deb DIR to get the files as dpkg would install them.

set -euo pipefail

check_failed=0
check() {
  local what="$1"; shift
  if "$@"; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    check_failed=1
  fi
}

find_deb() {
  local dist="$1" version="$2"
  deb="$dist/vexlo_${version}-1_$(dpkg --print-architecture).deb"
  if [ ! -f "$deb" ]; then
    echo "no package at $deb (Package.BuildsTheDeb writes it: bash scripts/package.sh --deb-only)" >&2
    exit 1
  fi
}

unpack_deb() {
  rm -rf "$1"
  mkdir -p "$1"
  dpkg-deb -x "$deb" "$1"
}
