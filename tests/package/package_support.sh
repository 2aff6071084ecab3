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

# The tests that make a Debian root (mmdebstrap, chroot) need root. Anyone
# else runs them through sudo, as scripts/setup.sh installs packages; with
# neither they fail, saying why: a package that was never installed in a
# fresh root is not a pass.
# Usage: run_as_root "$0" "$@" (returns only when already root).
run_as_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    echo "=== not root: running again through sudo"
    exec sudo -n --preserve-env=VEXLO_JOBS,http_proxy,https_proxy bash "$@"
  fi
  echo "FAIL  making and entering a Debian root (mmdebstrap, chroot) needs root, and sudo asks for a password" >&2
  echo "      (run the suite as root, or where sudo -n works)" >&2
  exit 1
}

# The machine's own apt sources, for mmdebstrap: the fresh root gets exactly
# the package versions this machine builds with.
apt_sources() {
  sources=()
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
  done
  if [ ${#sources[@]} -eq 0 ]; then
    echo "no apt sources in /etc/apt/sources.list*" >&2
    exit 1
  fi
}

# A file the test made as root through sudo goes back to the caller.
give_back() {
  [ -z "${SUDO_UID:-}" ] || chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$@" 2>/dev/null || true
}

find_source_package() {
  local dist="$1" version="$2"
  dsc="$dist/vexlo_${version}-1.dsc"
  orig="$dist/vexlo_${version}.orig.tar.xz"
  debian_tar="$dist/vexlo_${version}-1.debian.tar.xz"
  local f
  for f in "$dsc" "$orig" "$debian_tar"; do
    if [ ! -f "$f" ]; then
      echo "no $f (Package.BuildsTheDeb writes it: bash scripts/package.sh --deb-only)" >&2
      exit 1
    fi
  done
}
