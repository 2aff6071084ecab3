#!/usr/bin/env bash
# Builds the release artefacts into dist/: the Debian package
# dist/vexlo_<version>-1_<arch>.deb, built the Debian way (dpkg-buildpackage
# with debian/, which drives the project's CMake), then the Windows installer
# and zip (scripts/package-windows.sh).
#   bash scripts/package.sh            everything
#   bash scripts/package.sh --deb-only the Debian package only (the suite's fixture)
# The version is CMake's project(VERSION); debian/changelog is written from it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

deb_only=false
case "${1:-}" in
  "") ;;
  --deb-only) deb_only=true ;;
  *) echo "usage: bash scripts/package.sh [--deb-only]" >&2; exit 2 ;;
esac

bash scripts/setup.sh

version=$(sed -n 's/^project(Vexlo VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "package.sh: no project(Vexlo VERSION x.y.z) in CMakeLists.txt" >&2
  exit 1
fi
revision=1
arch=$(dpkg --print-architecture)
jobs=${VEXLO_JOBS:-$(nproc)}

# dpkg-buildpackage writes its results next to the source folder, so it runs
# on a copy of the source under build/package/, kept between runs (with its
# build folder) so that a second run rebuilds only what changed.
work="$root/build/package"
src="$work/vexlo"
mkdir -p "$src" dist
echo "=== stage the source in $src"
# CMake keeps the compiler and linker flags of its first configure, so a
# change to debian/rules (which sets them) starts the build folder afresh.
if ! cmp -s debian/rules "$src/debian/rules"; then
  rm -rf "$src"/obj-*
fi
rsync -a --delete --delete-excluded \
  --filter=':- .gitignore' --exclude=/.git --exclude=/dist/ \
  --filter='P /obj-*/' --filter='P /debian/changelog' \
  ./ "$src/"

# The Debian revision is the package's own; the version is the project's; the
# date is the last commit's, so that the same commit makes the same changelog.
if git rev-parse --git-dir >/dev/null 2>&1 && git log -1 >/dev/null 2>&1; then
  date=$(git log -1 --format=%cD)
else
  date=$(date -R)
fi
changelog=$(cat <<END
vexlo (${version}-${revision}) unstable; urgency=medium

  * Vexlo ${version}.

 -- Kelvor Audio <support@kelvor-audio.com>  ${date}
END
)
if [ "$(cat "$src/debian/changelog" 2>/dev/null)" != "$changelog" ]; then
  printf '%s\n' "$changelog" >"$src/debian/changelog"
fi

echo "=== dpkg-buildpackage -b (vexlo ${version}-${revision}, ${jobs} jobs)"
rm -f "$work"/vexlo*_"${version}-${revision}"_*
# debhelper gives the build a HOME of its own: name the compiler cache
# (and its base folder) outright, or every package build would start cold.
ccache_dir=$(ccache -k cache_dir 2>/dev/null || true)
(
  cd "$src"
  export CCACHE_BASEDIR="$src"
  [ -z "$ccache_dir" ] || export CCACHE_DIR="$ccache_dir"
  # -nc: no clean first, so the build folder from the last run is reused.
  DEB_BUILD_OPTIONS="parallel=${jobs} nocheck" dpkg-buildpackage -b -nc -us -uc
)

deb="vexlo_${version}-${revision}_${arch}.deb"
rm -f dist/vexlo_*.deb
cp "$work/$deb" "dist/$deb"
echo "wrote dist/$deb"

if ! $deb_only && [ -f scripts/package-windows.sh ]; then
  bash scripts/package-windows.sh
fi
