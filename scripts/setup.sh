#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and the
# demo need. Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  # toolchain; build-essential is what dpkg-checkbuilddeps (and so
  # dpkg-buildpackage) always requires, whatever debian/control lists
  build-essential cmake g++ pkg-config ccache make
  # JUCE from Debian, and what its GUI and audio modules link; the CLAP
  # wrapper (third_party/) includes private JUCE files from the -data package
  juce-modules-source juce-modules-source-data
  libfreetype-dev libfontconfig-dev libasound2-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  # the standalone player's own JACK client, linked to libjack
  libjack-jackd2-dev
  # MP3 decoding, and the saved state's XML parser
  libmpg123-dev libexpat1-dev
  # tests and benchmarks
  libgtest-dev googletest libbenchmark-dev
  # the other XML parser the state's parser was chosen against (a benchmark)
  libpugixml-dev
  xvfb xauth fonts-dejavu-core
  sox lame python3
  # LV2 and standalone tests: lilv's own tools, a Turtle reader, window
  # listing, capture and clicks, the desktop entry's validator
  lilv-utils serdi x11-utils x11-apps xdotool desktop-file-utils
  # desktop tests: a window manager, a GTK drag source (text/uri-list) in
  # Python, and xrdb for the desktop's X resources (Xft.dpi)
  openbox python3-gi gir1.2-gtk-3.0 x11-xserver-utils
  # the player at rest: an X server whose display reports a refresh rate
  # (Xorg with its dummy driver), as a monitor's does
  xserver-xorg-core xserver-xorg-video-dummy
  # the LV2 specifications and their validator (as on a machine that makes or
  # hosts LV2), the reference host on a JACK server, and the LV2 sampler the
  # idle benchmark compares with
  lv2-dev sordi jalv jackd2 samplv1-lv2
  # the player's JACK tests: unshare gives each its own /dev/shm, and gdb
  # the stacks of one that hangs
  util-linux gdb
  # the player's PipeWire tests: a private PipeWire session (pipewire and
  # its tools, its libjack, the session manager, a session bus); never
  # pipewire-alsa, which would take over ALSA for every program
  pipewire pipewire-bin pipewire-jack wireplumber dbus
  # fuzzing with libFuzzer
  clang-14 libclang-rt-14-dev
  # the Windows VST3 (scripts/build-windows.sh): the cross toolchain, zlib for
  # it, apt-get source's unpacker, and Wine to run the Windows checks
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64
  # the Windows installer and zip (scripts/package-windows.sh)
  nsis
  # the Debian package (scripts/package.sh): debhelper drives the CMake
  # build, rsvg-convert renders the icon's PNGs, rsync stages the source;
  # its checks: lintian, the AppStream validator, and mmdebstrap for the
  # fresh Debian roots the package is installed into and built in, xz for
  # the source package, groff to read the manual pages as man shows them
  debhelper fakeroot librsvg2-bin rsync lintian appstream mmdebstrap
  xz-utils groff-base
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# A real DAW's VST3 scanner, used by the host tests; pulled in without the
# whole desktop stack.
dpkg-query -W -f='${Status}' ardour 2>/dev/null | grep -q 'install ok installed' || missing+=(ardour)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
