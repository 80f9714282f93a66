#!/usr/bin/env bash
# Every benchmark in one sitting, one after another, each preceded by the
# load average it starts at: the figures of the README's performance section.
# Run it on a quiet machine after `bash tools/build.sh`; the peers and floors
# are built by the benchmarks that use them. The output goes to standard
# output (and to the file named by the first argument, when given).
#   bash bench/all.sh [log file]
set -uo pipefail
cd "$(dirname "$0")/.."
log=${1:-/dev/null}
py=/usr/bin/python3
# The single-threaded call benchmarks run on one core: a process moved between
# cores, or a clock that changes under it, moves their times by more than the
# differences they measure.
pin=(taskset -c "$(( $(nproc) - 1 ))")
run() {  # run <label> <command...>
  printf '\n=== %s (load %s)\n' "$1" "$(cut -d' ' -f1-3 /proc/loadavg)"
  timeout 1800 "${@:2}" 2>&1
  local rc=$?
  [ $rc -ne 0 ] && echo "(exit status $rc)"
  return 0
}
{
  run "call instructions" $py bench/call_instructions.py
  run "runtime" "${pin[@]}" $py bench/runtime_bench.py
  run "node layer" "${pin[@]}" $py bench/nodes_bench.py
  run "typed enumerations" "${pin[@]}" $py bench/enums_bench.py
  run "node pointers" "${pin[@]}" $py bench/node_pointers_bench.py
  run "camera members" "${pin[@]}" $py bench/camera_members_bench.py
  run "device layer" $py bench/device_bench.py
  run "node classes" $py bench/nodeclasses_bench.py
  run "images" $py bench/image_bench.py
  run "stand-in: images" build/bench/image_bench
  run "stand-in: node maps" build/bench/genapi_bench
  run "node-map memory" $py bench/nodemap_memory.py
  run "footprint" $py bench/footprint.py --peer
  run "rebuild" bash bench/rebuild_bench.sh
} | tee "$log"
