#!/usr/bin/env bash
# ThreadSanitizer over the threaded tests, for developers closing threaded
# work (not part of the test command: it takes minutes). Builds build-thread/
# and runs the SDK's C++ tests, the Python tests that use SDK threads, the
# hostile harness's endings in Python code and the hostile scenarios
# (tests/scenarios.py; SCENARIO_RUNS runs of each of these programs, 3 by
# default) with the sanitizer's runtime preloaded (and, for the tests, the
# C++ library: see below). A busy machine slows them (the sanitizer's calls
# are several times slower): the tests' time-outs and the scenarios' rounds
# allow for it. First it checks that tools/tsan.supp still lets a late read
# or write of an ended thread's thread-local through.
#   bash tools/tsan.sh [pytest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
# glibc's debug symbols name the frames tools/tsan.supp suppresses by.
if ! dpkg-query -W -f='${Status}' libc6-dbg 2> /dev/null | grep -q "install ok installed"; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libc6-dbg
fi
bash tools/build.sh thread
# The unwind check, as in the test command.
export PYQUOR_UNWIND_CHECK=1
# tools/tsan.supp: reports that are not races of ours, each explained there.
# A suppression matches a frame of a report's stacks; the longest history
# (history_size=7, 4M accesses a thread) keeps the stack of an access made
# early in a busy thread's life, which the default loses ("failed to restore
# the stack": the report then shows, whatever it is).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 history_size=7 suppressions=$PWD/tools/tsan.supp ${TSAN_OPTIONS:-}"
status=0
# The suppressions hide no use of another thread's thread-local through a
# pointer kept past that thread's end (tools/tsan_late_tls.cpp): the sanitizer
# must report (exit status 66) a read once glibc has freed the thread's
# dynamic TLS block (heap-use-after-free), and a write once glibc has handed
# the block out again as another thread's (a data race against that
# allocation, in allocate_dtv_entry).
late=$(mktemp -d)
trap 'rm -rf "$late"' EXIT
g++ -O1 -g -fsanitize=thread -fPIC -shared -DLATE_TLS_LIBRARY tools/tsan_late_tls.cpp -o "$late/liblate_tls.so"
g++ -O1 -g -fsanitize=thread tools/tsan_late_tls.cpp -o "$late/late_tls" -ldl
# The use, and the text its report holds.
for check in "read:heap-use-after-free" "write:allocate_dtv_entry"; do
  use=${check%%:*}
  late_status=0
  GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0 "$late/late_tls" "$late/liblate_tls.so" "$use" > /dev/null 2> "$late/report" \
    || late_status=$?
  if [ "$late_status" = 66 ] && grep -q "${check#*:}" "$late/report"; then
    echo "tools/tsan.supp: a late $use of an ended thread's thread-local is reported"
  else
    case $late_status in
      0) echo "tools/tsan.supp hides a late $use of an ended thread's thread-local:" ;;
      66) echo "a late $use of an ended thread's thread-local is reported, but not as expected (no ${check#*:}):" ;;
      *) echo "tools/tsan_late_tls.cpp could not try a late $use of an ended thread's thread-local (exit status $late_status):" ;;
    esac
    cat "$late/report"
    status=1
  fi
done
# A C++ test under the sanitizer may take minutes on a busy machine (the
# hostile descriptions' checks): its watchdog waits four, as on the
# AddressSanitizer build.
QUORVANE_TEST_TIMEOUT=240 build-thread/sdk/tests/sdk_tests --gtest_brief=1 || status=1
# The sanitizer's runtime, and the C++ library loaded at start-up rather than
# with the module: its thread-locals (the exception record the unwind check
# reads) then live in each thread's static TLS, which the sanitizer forgets at
# the thread's end, not in a dynamic TLS block that glibc mallocs on the
# thread's first use and frees after its end in another thread, a free
# reported against that malloc (or the unwind check's read) when the freeing
# thread has not synchronised with the ended one since (tools/tsan.supp says
# why no suppression can hide the report of the malloc). The tests' own
# programs inherit it; tests/scenarios.py --thread preloads the same two.
preload="$(g++ -print-file-name=libtsan.so) $(g++ -print-file-name=libstdc++.so.6)"
LD_PRELOAD="$preload" PYQUOR_BUILD=build-thread \
  /usr/bin/python3 -m pytest -q -p timeout --timeout=600 tests/test_device_events.py tests/test_device_burst.py \
  tests/test_reliability.py tests/test_shutdown.py tests/test_node_callbacks.py \
  tests/test_nodemap_threads.py tests/test_image_shared.py tests/test_node_callback_delete.py tests/test_calls_in_flight.py "$@" || status=1
# The hostile harness's programs that end threads in Python code run inside
# calls, without its audit library (see tests/test_hostile.py).
HOSTILE_INSIDE_RUNS=${SCENARIO_RUNS:-3} LD_PRELOAD="$preload" PYQUOR_BUILD=build-thread \
  /usr/bin/python3 -m pytest -q -p timeout --timeout=1200 tests/test_hostile.py -k ended_in_python_code || status=1
/usr/bin/python3 tests/scenarios.py --thread --runs "${SCENARIO_RUNS:-3}" --jobs 3 || status=1
exit $status
