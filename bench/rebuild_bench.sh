#!/usr/bin/env bash
# Build times of the module in the edit loop: a full rebuild of the module
# (the generator, the runtime, the hand-written and the generated files with
# their precompiled headers, the link), then the edit loop's command
# (`bash tools/build.sh`) after a one-row change of a wrapper table: a row
# added, then removed again. The compiler cache is off: the figures are
# compiles. Uses the build in build/ (made first if needed); prints for each
# step the seconds, the CPU seconds of all its processes, how many C++ files
# it compiled and the load average before it (the machine may be shared).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DISABLE=1
bash tools/build.sh
table=${TABLE:-PyQuor/device/tables/records.py}
backup=$(mktemp)
cp "$table" "$backup"
trap 'cp "$backup" "$table"; rm -f "$backup"; bash tools/build.sh' EXIT

timed() {  # timed <label> <command...>: seconds, CPU seconds and compiled files of one build step
  local load times
  load=$(cut -d' ' -f1 /proc/loadavg)
  times=$(mktemp)
  /usr/bin/time -f "%e %U %S" -o "$times" "${@:2}" > /dev/null
  read -r wall user sys < "$times"
  rm -f "$times"
  printf '%-40s %6.2f s  %6.2f s CPU  %3d files compiled  (load %s)\n' "$1" "$wall" "$(echo "$user + $sys" | bc)" \
         "$(grep -c 'Building CXX' build.log || true)" "$load"
}

# The module's objects and precompiled headers, and the generator's stamp.
module_outputs() {
  find build/PyQuor/CMakeFiles/_PyQuor.dir build/PyQuor/CMakeFiles/_PyQuor_rows.dir \
       build/PyQuor/CMakeFiles/_PyQuor_entries.dir build/PyQuor/CMakeFiles/pyquor_runtime.dir \
       \( -name '*.o' -o -name '*.gch' \) -print
  echo build/gen/generated.stamp
}

module_outputs | xargs rm -f
timed "module, full rebuild" bash tools/build.sh
echo 'fn("bench_added_row", Sig([], ret="int", call="7"))' >> "$table"
timed "one row added to $(basename "$table")" bash tools/build.sh
cp "$backup" "$table"
timed "the row removed again" bash tools/build.sh
