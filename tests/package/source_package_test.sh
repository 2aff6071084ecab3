#!/usr/bin/env bash
# The source package as a distributor starts from it: in a fresh Debian 12
# root (mmdebstrap, from this machine's apt sources) with build-essential
# only, `dpkg-source -x` unpacks the .dsc, `apt-get build-dep` installs what
# debian/control asks for, and `dpkg-buildpackage -b` builds it, in another
# folder than scripts/package.sh's and without ccache. The .deb it makes is
# bit for bit the one scripts/package.sh made here with ccache.
# The root is given the versions of the tools and libraries the build here
# had (its .buildinfo) where the archive still has them: a machine that is a
# point release behind the archive (a libc6-dev, say) links other bytes, which
# is no fault of the package. Those the archive no longer has are named, and
# when there are any and the .deb differs, the comparison is made with a
# build of the source package on this machine instead, in another folder and
# without ccache.
# Usage: source_package_test.sh DIST VERSION WORK BUILDINFO
source "$(dirname "$0")/package_support.sh"
run_as_root "$0" "$@"
version="$2"
work="$3"
buildinfo="$4"
find_deb "$1" "$version"
[ -f "$buildinfo" ] || { echo "no $buildinfo (scripts/package.sh writes it)" >&2; exit 1; }
find_source_package "$1" "$version"
apt_sources
jobs=${VEXLO_JOBS:-$(nproc)}

rm -rf "$work"
mkdir -p "$work/host"

cat >"$work/in-root.sh" <<'INROOT'
set -euo pipefail
root="$1" dsc="$2" orig="$3" debian_tar="$4" version="$5" jobs="$6" host="$7" buildinfo="$8"
in_root() { chroot "$root" env -u DISPLAY HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
mkdir -p "$root/srv/vexlo"
cp "$dsc" "$orig" "$debian_tar" "$root/srv/vexlo/"
echo "=== dpkg-source -x $(basename "$dsc")"
in_root sh -c "cd /srv/vexlo && dpkg-source -x $(basename "$dsc") vexlo-$version"
echo "=== apt-get build-dep"
in_root apt-get build-dep -y -q --no-install-recommends "/srv/vexlo/vexlo-$version" >"$host/build-dep.log"
echo "=== the build's versions, from $(basename "$buildinfo")"
# Only packages the root has: the others were not part of its build.
available=() missing=()
while read -r wanted; do
  name=${wanted%%=*} want=${wanted#*=}
  have=$(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Version}' "$name" 2>/dev/null) || continue
  [[ "$have" == ii* ]] && [ "${have##* }" != "$want" ] || continue
  if in_root apt-cache madison "$name" | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | grep -qxF -- "$want"; then
    available+=("$wanted")
  else
    missing+=("$wanted (the root has ${have##* })")
  fi
done < <(sed -n '/^Installed-Build-Depends:/,/^[A-Z]/s/^ \([^ ]*\) (= \([^)]*\)).*/\1=\2/p' "$buildinfo")
echo "given the build's version: ${available[*]:-none}"
echo "${missing[*]:-none}" >"$host/missing-versions.txt"
echo "not in the archive any more, left at the root's: ${missing[*]:-none}"
[ ${#available[@]} -eq 0 ] || in_root apt-get install -y -q --allow-downgrades --no-install-recommends "${available[@]}" >>"$host/build-dep.log"
if in_root sh -c 'command -v ccache' >/dev/null; then
  echo "ccache is in the root: this build would not be one without it" >&2
  exit 1
fi
echo "=== dpkg-buildpackage -b ($jobs jobs)"
in_root sh -c "cd /srv/vexlo/vexlo-$version && DEB_BUILD_OPTIONS='parallel=$jobs nocheck' dpkg-buildpackage -b -us -uc" \
  >"$host/build.log" 2>&1 || { tail -n 40 "$host/build.log"; exit 1; }
cp "$root/srv/vexlo/"vexlo_"$version"-1_*.deb "$host/"
INROOT

echo "=== mmdebstrap: a Debian 12 root with build-essential, from ${sources[*]}"
status=0
mmdebstrap --quiet --variant=apt --mode=root --include=build-essential \
  --customize-hook="bash '$work/in-root.sh' \"\$1\" '$dsc' '$orig' '$debian_tar' '$version' '$jobs' '$work/host' '$buildinfo'" \
  bookworm "$work/root" "${sources[@]}" || status=$?
rm -rf "$work/root"

if [ "$status" -eq 0 ]; then
  built="$work/host/$(basename "$deb")"
  if cmp "$deb" "$built"; then
    echo "ok    the .deb built from the source package in a fresh root is bit for bit $(basename "$deb")"
  else
    echo "FAIL  the .deb built from the source package differs from $deb"
    # What differs, file by file.
    mkdir -p "$work/here" "$work/there"
    dpkg-deb -R "$deb" "$work/here"
    dpkg-deb -R "$built" "$work/there"
    diff -r "$work/here" "$work/there" | head -n 40 || true
    missing=$(cat "$work/host/missing-versions.txt")
    echo "versions the root could not match: $missing"
    status=1
    # A machine whose packages the archive has moved past cannot have its
    # build repeated from the archive: the root built the package, but the
    # comparison is made here instead, with this machine's own packages, in
    # another folder and without ccache.
    if [ "$missing" != none ]; then
      echo "=== the archive no longer has this machine's versions: dpkg-source -x and dpkg-buildpackage here instead"
      mkdir -p "$work/elsewhere"
      (cd "$work/elsewhere" && dpkg-source -x "$dsc" "vexlo-$version" >/dev/null &&
       cd "vexlo-$version" && CCACHE_DISABLE=1 DEB_BUILD_OPTIONS="parallel=$jobs nocheck" \
         dpkg-buildpackage -b -us -uc >"$work/host/build-here.log" 2>&1) \
        || { tail -n 40 "$work/host/build-here.log"; exit 1; }
      if cmp "$deb" "$work/elsewhere/$(basename "$deb")"; then
        echo "ok    built from the source package in $work/elsewhere without ccache: bit for bit $(basename "$deb")"
        status=0
      else
        echo "FAIL  built from the source package in $work/elsewhere without ccache, it differs from $deb"
      fi
    fi
  fi
fi
give_back "$work"
exit "$status"
