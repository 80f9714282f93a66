#!/usr/bin/env bash
# Builds the node pointer benchmark's peers and floors into build/bench/peers:
# the miniature wrapped with SWIG 4 (Debian's swig4.0) and with pybind11
# (Debian's pybind11-dev), and the hand-written floor functions. Run by
# bench/node_pointers_bench.py; never part of the build or the tests.
#   bash bench/peers/build.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
out=$build/bench/peers
mkdir -p "$out"
missing=()
command -v swig4.0 > /dev/null || missing+=(swig4.0)
[ -f /usr/include/pybind11/pybind11.h ] || missing+=(pybind11-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing the peers' tools: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
py=/usr/bin/python3
inc=$($py -c "import sysconfig; print(sysconfig.get_paths()['include'])")
ext=$($py -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))")
flags=(-O2 -std=c++20 -shared -fPIC -I"$inc" -Ibench/peers -Isdk/include)
link=(-L"$build/lib" -l:libQuorvane.so.2 -Wl,-rpath,"$(cd "$build/lib" && pwd)")
# Each one is built again only when a source is newer than it.
stale() { local t=$1; shift; [ ! -f "$t" ] || [ -n "$(find "$@" -newer "$t" 2>/dev/null)" ]; }
if stale "$out/_peer_swig$ext" bench/peers/peer_swig.i bench/peers/mini.h bench/peers/mini.cpp; then
  swig4.0 -c++ -python -threads -Ibench/peers -o "$out/peer_swig_wrap.cxx" -outdir "$out" bench/peers/peer_swig.i
  g++ "${flags[@]}" -w "$out/peer_swig_wrap.cxx" bench/peers/mini.cpp -o "$out/_peer_swig$ext" "${link[@]}"
fi
if stale "$out/peer_pybind$ext" bench/peers/peer_pybind.cpp bench/peers/mini.h bench/peers/mini.cpp; then
  g++ "${flags[@]}" bench/peers/peer_pybind.cpp bench/peers/mini.cpp -o "$out/peer_pybind$ext" "${link[@]}"
fi
if stale "$out/floors$ext" bench/peers/floors.cpp; then
  g++ "${flags[@]}" bench/peers/floors.cpp -o "$out/floors$ext" "${link[@]}"
fi
