#!/usr/bin/env bash
# Configures and builds the stand-in SDK, the module and the test helpers.
#   bash tools/build.sh                   into build/
#   bash tools/build.sh address|thread    a sanitizer build, into build-address/ or build-thread/
# JOBS, when set, bounds the compile jobs (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=${1:-}
dir=build${sanitize:+-$sanitize}
log=$dir.log
type=Release
[ -n "$sanitize" ] && type=RelWithDebInfo
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=$type -DPYTHON_EXE=/usr/bin/python3 -DPYQUOR_SANITIZE="$sanitize" \
  > "$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$dir" -j"${JOBS:-$(nproc)}" >> "$log" 2>&1 || { tail -60 "$log"; exit 1; }
