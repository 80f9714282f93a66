#!/usr/bin/env bash
# ThreadSanitizer over the threaded tests, for developers closing threaded
# work (not part of the test command: it takes minutes and wants a quiet
# machine). Builds build-thread/ and runs the SDK's C++ tests, the Python
# tests that use SDK threads and the hostile scenarios (tests/scenarios.py,
# SCENARIO_RUNS runs each, 3 by default) with the sanitizer's runtime preloaded.
#   bash tools/tsan.sh [pytest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh thread
# tools/tsan.supp: reports on glibc's frames that are not races of ours (each
# one explained there).
# The unwind check, as in the test command.
export PYQUOR_UNWIND_CHECK=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=$PWD/tools/tsan.supp ${TSAN_OPTIONS:-}"
status=0
build-thread/sdk/tests/sdk_tests --gtest_brief=1 || status=1
LD_PRELOAD="$(g++ -print-file-name=libtsan.so)" PYQUOR_BUILD=build-thread \
  /usr/bin/python3 -m pytest -q -p timeout --timeout=600 tests/test_device_events.py tests/test_device_burst.py \
  tests/test_reliability.py tests/test_shutdown.py tests/test_node_callbacks.py \
  tests/test_nodemap_threads.py tests/test_image_shared.py tests/test_node_callback_delete.py tests/test_calls_in_flight.py "$@" || status=1
/usr/bin/python3 tests/scenarios.py --thread --runs "${SCENARIO_RUNS:-3}" --jobs 3 || status=1
exit $status
