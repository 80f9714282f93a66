#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config python3 python3-dev python3-numpy python3-pytest python3-pytest-timeout
          libgtest-dev libexpat1-dev zlib1g-dev libminizip-dev libpng-dev libjpeg-dev libtiff-dev
          libopenjp2-7-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libx264-dev
          ffmpeg ninja-build ccache python3-pytest-xdist)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
