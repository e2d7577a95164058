#!/usr/bin/env bash
# Installs the Debian packages Quarbo needs and skips those already there: to build and
# play by default, and with --tests also what the tests and benchmarks use.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev fonts-ipafont-gothic libopenal-dev libenet-dev
  libminiupnpc-dev libsystemd-dev)
if [ "${1:-}" = "--tests" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool imagemagick sox
    clang libclang-rt-14-dev x11-utils iproute2 procps valgrind
    desktop-file-utils appstream man-db dpkg-dev file fonts-dejavu-core lintian
    libx11-dev libxext-dev libxtst-dev libxdamage-dev tcpdump python3
    nftables miniupnpd-nftables miniupnpc openbox vde2 dbus-daemon python3-dbus python3-gi)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
