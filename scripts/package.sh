#!/usr/bin/env bash
# Builds the release artefacts into dist/: the source package
# (vexlo_<version>.orig.tar.xz from git archive, vexlo_<version>-1.debian.tar.xz
# and vexlo_<version>-1.dsc), the Debian package
# dist/vexlo_<version>-1_<arch>.deb built from it the Debian way
# (dpkg-buildpackage with debian/, which drives the project's CMake), then the
# Windows installer and zip (scripts/package-windows.sh).
#   bash scripts/package.sh            everything
#   bash scripts/package.sh --deb-only the source and Debian packages only (the suite's fixture)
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

# The release is built from what git archive makes of this tree, the upstream
# tarball of the source package: the files git tracks, and new ones it would
# track (not those .gitignore leaves out), as they are now. A tree that
# differs from HEAD's is committed to a commit object of its own (nothing is
# written to a branch or the index), dated as HEAD, so that the same files
# make the same tarball.
git rev-parse --git-dir >/dev/null 2>&1 && git log -1 >/dev/null 2>&1 || {
  echo "package.sh: the source package is made with git archive: run it in a git clone with a commit" >&2
  exit 1
}
index=$(mktemp)
trap 'rm -f "$index"' EXIT
rm -f "$index"
GIT_INDEX_FILE="$index" git read-tree HEAD
GIT_INDEX_FILE="$index" git add -A
tree=$(GIT_INDEX_FILE="$index" git write-tree)
if [ "$tree" = "$(git rev-parse 'HEAD^{tree}')" ]; then
  commit=$(git rev-parse HEAD)
else
  commit=$(GIT_AUTHOR_NAME="Kelvor Audio" GIT_AUTHOR_EMAIL=support@kelvor-audio.com \
           GIT_COMMITTER_NAME="Kelvor Audio" GIT_COMMITTER_EMAIL=support@kelvor-audio.com \
           GIT_AUTHOR_DATE="$(git log -1 --format=%cI)" GIT_COMMITTER_DATE="$(git log -1 --format=%cI)" \
           git commit-tree "$tree" -p HEAD -m "Vexlo ${version} as packaged")
fi

work="$root/build/package"
orig="vexlo_${version}.orig.tar.xz"
mkdir -p "$work" dist
echo "=== $orig from git archive ($commit)"
# One xz thread: the same input makes the same bytes.
git archive --format=tar --prefix="vexlo-${version}/" "$commit" | xz -6 -T1 >"$work/$orig.new"
mv -f "$work/$orig.new" "$work/$orig"

# The Debian revision is the package's own; the version is the project's; the
# distribution is the one the package is built for and depends on (Debian 12,
# bookworm); the date is the release's (packaging/linux/CMakeLists.txt). It is
# the build's SOURCE_DATE_EPOCH, which JUCE's compilation date and every file
# date in the .deb come from: tied to the release rather than to each commit,
# it lets a build folder be reused from commit to commit and still make what
# a fresh build makes.
release_date=$(sed -n 's/^set(VEXLO_RELEASE_DATE "\([0-9-]*\)")$/\1/p' packaging/linux/CMakeLists.txt)
[ -n "$release_date" ] || { echo "package.sh: no VEXLO_RELEASE_DATE in packaging/linux/CMakeLists.txt" >&2; exit 1; }
date=$(LC_ALL=C date -u -R -d "$release_date 00:00:00 UTC")
changelog=$(cat <<END
vexlo (${version}-${revision}) bookworm; urgency=medium

  * Vexlo ${version}.

 -- Kelvor Audio <support@kelvor-audio.com>  ${date}
END
)

# The source package (.dsc and .debian.tar.xz beside the tarball), made by
# dpkg-source from the tarball unpacked afresh, with the changelog.
echo "=== the source package"
srcpkg="$work/source"
rm -rf "$srcpkg"
mkdir -p "$srcpkg"
ln -s "../$orig" "$srcpkg/$orig"
tar -xJf "$work/$orig" -C "$srcpkg"
printf '%s\n' "$changelog" >"$srcpkg/vexlo-${version}/debian/changelog"
(cd "$srcpkg" && dpkg-source --build "vexlo-${version}")

# dpkg-buildpackage writes its results next to the source folder, so it runs
# on a copy of that same tree under build/package/, kept between runs (with
# its build folder) so that a second run rebuilds only what changed: only
# files whose contents changed are copied, and they get the time of the copy,
# so that make sees them as newer than what was built from them.
src="$work/vexlo"
mkdir -p "$src"
echo "=== stage the source in $src"
# CMake keeps the compiler and linker flags of its first configure, so a
# change to debian/rules (which sets them) starts the build folder afresh; so
# does a new changelog, whose date is compiled in.
if ! cmp -s "$srcpkg/vexlo-${version}/debian/rules" "$src/debian/rules" ||
   ! cmp -s "$srcpkg/vexlo-${version}/debian/changelog" "$src/debian/changelog"; then
  rm -rf "$src"/obj-*
fi
rsync -rlpc --delete --filter='P /obj-*/' "$srcpkg/vexlo-${version}/" "$src/"

echo "=== dpkg-buildpackage -b (vexlo ${version}-${revision}, ${jobs} jobs)"
rm -f "$work"/vexlo*_"${version}-${revision}"_*
# debhelper gives the build a HOME of its own: name the compiler cache
# outright, or every package build would start cold. No base folder: ccache
# would then hand the compiler paths relative to the build folder, which end
# up in the debug information and the build IDs, where a build without
# ccache has the mapped absolute ones (dpkg-buildflags' -ffile-prefix-map).
ccache_dir=$(ccache -k cache_dir 2>/dev/null || true)
(
  cd "$src"
  export CCACHE_BASEDIR=
  [ -z "$ccache_dir" ] || export CCACHE_DIR="$ccache_dir"
  # -nc: no clean first, so the build folder from the last run is reused.
  DEB_BUILD_OPTIONS="parallel=${jobs} nocheck" dpkg-buildpackage -b -nc -us -uc
)

deb="vexlo_${version}-${revision}_${arch}.deb"
rm -f dist/vexlo_*
cp "$work/$deb" "$work/$orig" "$srcpkg/vexlo_${version}-${revision}.debian.tar.xz" \
  "$srcpkg/vexlo_${version}-${revision}.dsc" dist/
for f in "$deb" "$orig" "vexlo_${version}-${revision}.debian.tar.xz" "vexlo_${version}-${revision}.dsc"; do
  echo "wrote dist/$f"
done

if ! $deb_only && [ -f scripts/package-windows.sh ]; then
  bash scripts/package-windows.sh
fi
