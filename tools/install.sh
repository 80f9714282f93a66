#!/usr/bin/env bash
# Installs the built module where Debian's /usr/bin/python3 finds it
# (/usr/local/lib/python3.X/dist-packages) and the SDK stand-in's libraries and
# data beside it (/usr/local/lib, /usr/local/share/quorvane).
#   bash tools/install.sh [prefix]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
SUDO=""
[ "$(id -u)" -ne 0 ] && [ ! -w "$prefix" ] && SUDO="sudo"
$SUDO cmake --install build --prefix "$prefix" > build-install.log
