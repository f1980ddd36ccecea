#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the benchmarks need.
set -euo pipefail
PKGS="build-essential cmake pkg-config git libgtest-dev libbenchmark-dev cc65 zlib1g-dev ccache lld
      libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libegl-mesa0 libimgui-dev libstb-dev xvfb xfonts-base xauth python3 clang libclang-rt-14-dev zip unzip curl x11-apps x11-utils xdotool imagemagick
      fonts-dejavu-core fonts-lato"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends $missing
fi
