#!/usr/bin/env bash
# What scripts/setup.sh installs is all the Debian package's build needs:
# dpkg-checkbuilddeps (which dpkg-buildpackage runs first) finds every
# Build-Depends of debian/control, build-essential included, on this machine.
# Usage: build_deps_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if dpkg-checkbuilddeps; then
  echo "ok    dpkg-checkbuilddeps: every build dependency of debian/control is installed"
else
  echo "FAIL  dpkg-checkbuilddeps: scripts/setup.sh leaves build dependencies out (above)"
  exit 1
fi
