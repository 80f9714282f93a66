#!/usr/bin/env bash
# Builds if needed, installs the normal build (tools/install.sh: some tests
# run the installed module), then runs every test twice: the SDK's C++ tests
# and the module's Python tests on the normal build, then again on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (memory faults and undefined
# behaviour anywhere fail the run). A test binary or module that the build
# should have made and did not is a failure, never a silent skip.
#   bash tools/test.sh [pytest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
status=0

run_suite() {  # run_suite <build dir> [pytest arguments]: the C++ and Python tests of one build
  local dir=$1
  shift
  for expected in "$dir"/sdk/tests/sdk_tests "$dir"/_PyQuor.*.so "$dir"/_PyQuorTest.*.so "$dir"/image_check; do
    if [ ! -e "$expected" ]; then
      echo "test.sh: missing $expected (the build did not make it)" >&2
      exit 1
    fi
  done
  "$dir"/sdk/tests/sdk_tests --gtest_brief=1 || status=1
  run_pytest "$dir" tests "$@"
}

# The Python tests of one build. A test past its time-out ends the run: the
# timer is a thread, so it fires while the test is inside C++ code too (and
# tests/hangguard.py ends the run a little later even if the interpreter is stuck).
run_pytest() {  # run_pytest <build dir> <pytest arguments>
  local dir=$1
  shift
  PYQUOR_BUILD=$dir /usr/bin/python3 -m pytest -q -p timeout --timeout=300 --timeout-method=thread "$@" || status=1
}

bash tools/build.sh
# Some tests run the installed module: this build is installed first.
bash tools/install.sh
echo "== tests of the normal build"
run_suite build "$@"
# Once more with the lock check (tests/lockcheck.py): Python memory used on a
# thread without the interpreter lock stops the run. The check lives in the
# pytest process, so the tests that run all their programs in processes of
# their own are left out (about 2 minutes instead of 4).
echo "== Python tests of the normal build with the lock check"
PYQUOR_LOCK_CHECK=1 run_pytest build tests --ignore=tests/test_hostile.py --ignore=tests/test_shutdown.py \
  --ignore=tests/test_startup.py --ignore=tests/test_scenarios.py --ignore=tests/test_example.py "$@"

bash tools/build.sh address
echo "== tests of the AddressSanitizer and UndefinedBehaviorSanitizer build"
# The interpreter is not instrumented: the sanitizer's runtime comes first.
# Python's own allocations at exit are not leaks of ours; an allocation too
# large to make returns null, as the tests of the SDK's size checks expect.
LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-address "$@"
exit $status
