#!/usr/bin/env bash
# Build times of the module: a full rebuild of the module's own sources, and
# the rebuild after a one-row change of a wrapper table (a row added, then
# removed again). Uses the build in build/ (made first if needed); prints the
# seconds of each step and how many C++ files each recompiled.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
bash tools/build.sh
table=${TABLE:-PyQuor/device/tables/records.py}
backup=$(mktemp)
cp "$table" "$backup"
trap 'cp "$backup" "$table"; rm -f "$backup"' EXIT

timed() {  # timed <label> <command...>: seconds and compiled files of one build step
  local start end out
  start=$(date +%s.%N)
  out=$("${@:2}" 2>&1)
  end=$(date +%s.%N)
  printf '%-34s %6.1f s  %3d files compiled\n' "$1" "$(echo "$end - $start" | bc)" \
         "$(grep -c 'Building CXX' <<<"$out" || true)"
}

timed "module, full rebuild" bash -c "cmake --build build --target _PyQuor -j$jobs -- -B"
echo 'fn("bench_added_row", Sig([], ret="int", call="7"))' >> "$table"
timed "one row added to $(basename "$table")" cmake --build build --target _PyQuor -j"$jobs"
cp "$backup" "$table"
timed "the row removed again" cmake --build build --target _PyQuor -j"$jobs"
