#!/usr/bin/env bash
# Builds the stand-in SDK, the module and the test helpers; configures first
# only when the build folder has no configuration yet or its options changed
# (a change of the CMake files or a table added or removed configures again by
# itself, inside the build).
#   bash tools/build.sh                   into build/
#   bash tools/build.sh address|thread    a sanitizer build, into build-address/ or build-thread/
# JOBS, when set, bounds the compile jobs (all cores by default). Ninja is used
# when present (its start is quick: an edit of one row rebuilds in seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=${1:-}
dir=build${sanitize:+-$sanitize}
log=$dir.log
type=Release
[ -n "$sanitize" ] && type=RelWithDebInfo
generator="Unix Makefiles"
command -v ninja > /dev/null && generator=Ninja
options=(-G "$generator" -DCMAKE_BUILD_TYPE=$type -DPYTHON_EXE=/usr/bin/python3 -DPYQUOR_SANITIZE="$sanitize")
# A build folder made by another generator cannot be configured again in place.
if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/CMakeCache.txt"; then
  echo "build.sh: $dir was made with another generator; building it anew with $generator"
  rm -rf "$dir"
fi
if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/configured-with" 2>/dev/null)" != "${options[*]}" ]; then
  rm -f "$dir/configured-with"
  cmake -S . -B "$dir" "${options[@]}" > "$log" 2>&1 || { cat "$log"; exit 1; }
  echo "${options[*]}" > "$dir/configured-with"
else
  : > "$log"
fi
cmake --build "$dir" -j"${JOBS:-$(nproc)}" >> "$log" 2>&1 || { tail -60 "$log"; exit 1; }
