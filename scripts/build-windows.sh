#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 on Debian with MinGW-w64.
#
# The libraries JUCE's image and audio readers link (libpng, libjpeg-turbo,
# FLAC, libogg, libvorbis), libmpg123 and expat (the saved state's XML parser)
# are Debian 12's own source packages,
# fetched with apt-get source through a private sources list (the system's
# apt configuration is left alone) and built static into
# build/windows-deps/prefix, which later runs reuse. zlib is Debian's
# libz-mingw-w64-dev. Then the windows preset builds the plug-in, the host kit,
# the render tool, and the installer and zip (packaging/windows):
#   build/windows/source/Vexlo_artefacts/Release/VST3/Vexlo.vst3/Contents/x86_64-win/Vexlo.vst3
#   build/windows/packaging/windows/out/Vexlo-<version>-win64-setup.exe, .zip
# --deps-only stops after the libraries. VEXLO_JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bash scripts/setup.sh

jobs="${VEXLO_JOBS:-$(nproc)}"
deps="$root/build/windows-deps"
prefix="$deps/prefix"
toolchain="$root/cmake/MinGW64Toolchain.cmake"
host=x86_64-w64-mingw32

# The source packages, by the binary package whose version the Linux build
# links, so that both builds decode with the same code.
sources=(libpng-dev libjpeg62-turbo-dev libogg-dev libvorbis-dev libflac-dev libmpg123-dev libexpat1-dev)

fetch_sources() {
  local apt="$deps/apt"
  rm -rf "$deps/src"
  mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache" "$deps/src"
  # The mirror the machine's own sources use for Debian 12 (bookworm) and its
  # point updates.
  local mirrors
  mirrors=$(apt-cache policy | awk '$3 ~ /^bookworm(-updates)?\/main$/ { print $2, $3 }' | sed 's|/main$||' | sort -u)
  [ -n "$mirrors" ] || { echo "no Debian 12 (bookworm) mirror in the apt sources" >&2; exit 1; }
  : >"$apt/sources.list"
  while read -r uri suite; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >>"$apt/sources.list"
  done <<<"$mirrors"
  opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
              -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
  apt-get "${opts[@]}" update
  : >"$deps/versions.txt"
  for bin in "${sources[@]}"; do
    local pkg ver
    pkg=$(dpkg-query -W -f='${source:Package}' "$bin")
    ver=$(dpkg-query -W -f='${source:Version}' "$bin")
    # A version the archive no longer serves (a security update replaced it)
    # falls back to the newest Debian 12 one, which a fresh machine links.
    get_source "$pkg=$ver" "$pkg" "${ver#*:}" || {
      echo "note: $pkg $ver is no longer in the archive; using the newest Debian 12 version" >&2
      ver=$(apt-cache "${opts[@]}" showsrc --only-source "$pkg" | awk '/^Version:/ { print $2 }' | sort -V | tail -n1)
      get_source "$pkg=$ver" "$pkg" "${ver#*:}"
    }
    echo "$pkg $ver (the Linux build links $bin $(dpkg-query -W -f='${Version}' "$bin"))" >>"$deps/versions.txt"
  done
}

get_source() { # pkg=version, pkg, version without its epoch
  (cd "$deps/src" && apt-get "${opts[@]}" source --only-source "$1") && return 0
  # Some mirrors lack the upstream tarball's signature (.asc), which fails
  # the whole fetch after apt has checked the .dsc and the tarballs against
  # the signed index; they are then unpacked and patched here.
  local dsc="$deps/src/$2_$3.dsc"
  [ -f "$dsc" ] && (cd "$deps/src" && dpkg-source -x --no-check "$dsc")
}

srcdir() { # the unpacked tree of a source package
  find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1
}

cmake_configure() { # name[/subfolder of its tree with the CMake project], then the project's own options
  local name=${1%%/*} sub=${1#"${1%%/*}"}; shift
  local src; src=$(srcdir "$name")$sub
  cmake -S "$src" -B "$deps/build/$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVEXLO_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@"
}

cmake_install() { # name
  cmake --build "$deps/build/$1" -j "$jobs"
  cmake --install "$deps/build/$1"
}

cmake_dep() { # as cmake_configure
  cmake_configure "$@"
  cmake_install "${1%%/*}"
}

build_deps() {
  rm -rf "$prefix" "$deps/build"
  local zlib=(-DZLIB_INCLUDE_DIR=/usr/$host/include -DZLIB_LIBRARY=/usr/$host/lib/libz.a)
  cmake_dep libogg -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF
  cmake_dep libvorbis -DBUILD_TESTING=OFF
  cmake_dep flac -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF -DWITH_OGG=ON
  cmake_dep libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF "${zlib[@]}"
  cmake_dep libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  cmake_configure expat/expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
  # Debian's security patches test "XML_DTD == 1", as its own (autotools)
  # build defines it; expat's CMake header defines it empty.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$deps/build/expat/expat_config.h"
  grep -q '^#define XML_DTD 1$' "$deps/build/expat/expat_config.h"
  cmake_install expat
  # JUCE's JPEG reader includes libjpeg's internal jpegint.h, which
  # libjpeg-turbo does not install.
  cp "$(srcdir libjpeg-turbo)/jpegint.h" "$prefix/include/"
  # Its Windows jconfig.h leaves out the boolean typedef once <windows.h>
  # (rpcndr.h) has been read, but JUCE includes jpeglib.h inside a namespace
  # of its own and uses jpeglibNamespace::boolean. rpcndr.h's typedef is the
  # same type, so declaring it always is harmless.
  sed -i '/#ifndef __RPCNDR_H__/{N;N;s/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' "$prefix/include/jconfig.h"
  grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
  # mpg123 builds with autotools; its configure is in the source package.
  local src; src=$(srcdir mpg123)
  mkdir -p "$deps/build/mpg123"
  (cd "$deps/build/mpg123" && \
    CC="ccache $host-gcc-posix" CPPFLAGS="-ffile-prefix-map=$root=." \
      "$src/configure" --host=$host --prefix="$prefix" \
      --enable-static --disable-shared --disable-components --enable-libmpg123 \
      --with-pic --disable-modules && \
    make -j "$jobs" && make install)
  echo "$recipe" >"$prefix/.complete"
}

# A prefix built from another list of libraries, or before their build
# mapped the clone's folder out of __FILE__ and the debug information
# (cmake/MinGW64Toolchain.cmake, the CPPFLAGS of mpg123's), is built again.
recipe="${sources[*]}; file-prefix-map"
if [ "$(cat "$prefix/.complete" 2>/dev/null)" != "$recipe" ]; then
  fetch_sources
  build_deps
fi
echo "Windows libraries in $prefix:"
cat "$deps/versions.txt"

[ "${1:-}" = "--deps-only" ] && exit 0
export CCACHE_BASEDIR="$root"
# The date compiled in (JUCE's compilation date), the modules' link time in
# their headers and the zip's dates: the release's (packaging/linux), unless
# the caller gives one, so that the same source makes the same bytes. A build
# folder made with another date is built again from clean.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  release_date=$(sed -n 's/^set(VEXLO_RELEASE_DATE "\([0-9-]*\)")$/\1/p' packaging/linux/CMakeLists.txt)
  SOURCE_DATE_EPOCH=$(date -u -d "${release_date:?no VEXLO_RELEASE_DATE in packaging/linux/CMakeLists.txt} 00:00:00 UTC" +%s)
fi
export SOURCE_DATE_EPOCH
dated="$root/build/windows/.source-date-epoch"
clean=()
[ "$(cat "$dated" 2>/dev/null)" = "$SOURCE_DATE_EPOCH" ] || clean=(--clean-first)
cmake --preset windows
cmake --build --preset windows -j "$jobs" "${clean[@]}"
echo "$SOURCE_DATE_EPOCH" >"$dated"
echo "built: build/windows/source/Vexlo_artefacts/Release/VST3/Vexlo.vst3"
