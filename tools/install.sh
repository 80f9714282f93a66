#!/usr/bin/env bash
# Installs the built module where Debian's /usr/bin/python3 finds it
# (/usr/local/lib/python3.X/dist-packages) and the SDK stand-in's libraries and
# data beside it (/usr/local/lib, /usr/local/share/quorvane).
#   bash tools/install.sh [prefix]
# The files are staged first and then renamed into place one by one, so a
# program already running the installed module keeps the files it mapped (an
# in-place overwrite would change them under it). Installs into one prefix
# take turns (a lock on the prefix folder); the tests that run the installed
# module hold the same lock, shared, while they run.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-/usr/local}")
SUDO=""
[ "$(id -u)" -ne 0 ] && [ ! -w "$prefix" ] && SUDO="sudo"
$SUDO mkdir -p "$prefix"
# The stage lies inside the prefix: the renames stay on one file system.
stage=$($SUDO mktemp -d "$prefix/.pyquor-install.XXXXXX")
trap '$SUDO rm -rf "$stage"' EXIT
$SUDO env DESTDIR="$stage" cmake --install build --prefix "$prefix" > build-install.log
$SUDO flock "$prefix" bash -c '
  stage=$1
  cd "$stage"
  find . -mindepth 1 \( -type f -o -type l \) -print0 | while IFS= read -r -d "" f; do
    target=/${f#./}
    mkdir -p "$(dirname "$target")"
    mv -fT "$f" "$target"
  done' bash "$stage"
