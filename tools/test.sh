#!/usr/bin/env bash
# Builds if needed, installs the normal build (tools/install.sh: some tests
# run the installed module), then runs every test twice: the SDK's C++ tests
# and the module's Python tests on the normal build, then again on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (memory faults and undefined
# behaviour anywhere fail the run); the normal build's Python tests run once
# more with the lock check. A test binary or module that the build should have
# made and did not is a failure, never a silent skip.
# The sanitizer build compiles, and then its C++ tests run, while the normal
# build compiles and its tests run, at low priorities (the build the lowest) so
# that they take only what those leave, then at normal priority; the lock check's pass runs beside
# the normal build's tests. The sanitizer build's Python tests run last, with
# nothing beside them but what is left of the others. Each build's Python
# test files run side by side when pytest-xdist is there. Each suite runs
# whole and its output is printed in one piece, summary last.
#   bash tools/test.sh [pytest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
status=0
# The unwind check in every process of every suite (see PyQuor/runtime/lock.h):
# a request for the interpreter lock inside a catch handler, or while an
# exception unwinds the stack, stops the process with the native stack.
export PYQUOR_UNWIND_CHECK=1

check_built() {  # check_built <build dir>: every test binary and module the build makes is there
  local expected
  for expected in "$1"/sdk/tests/sdk_tests "$1"/_PyQuor.*.so "$1"/_PyQuorTest.*.so "$1"/image_check "$1"/liblock_grants.so \
                  "$1"/interpreter_again; do
    if [ ! -e "$expected" ]; then
      echo "test.sh: missing $expected (the build did not make it)" >&2
      exit 1
    fi
  done
}

# The Python tests of one build. A test past its time-out ends the run: the
# timer is a thread, so it fires while the test is inside C++ code too (and
# tests/hangguard.py ends the run a little later even if the interpreter is stuck).
run_pytest() {  # run_pytest <build dir> <pytest arguments>
  local dir=$1
  shift
  PYQUOR_BUILD=$dir /usr/bin/python3 -m pytest -q -p timeout --timeout=300 --timeout-method=thread "$@"
}

# The sanitizer build's processes: its runtime comes first (the interpreter is
# not instrumented). Python's own allocations at exit are not leaks of ours;
# an allocation too large to make returns null, as the tests of the SDK's size
# checks expect; tools/asan.supp lets through the sanitizer's own false report
# in a thread's forced unwinding. A C++ test of this build may take minutes on
# two busy cores: its watchdog waits four.
address_env() {  # address_env <command...>
  QUORVANE_TEST_TIMEOUT=240 \
  LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:suppressions=$PWD/tools/asan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$@"
}

tree() {  # tree <pid>: the process and its descendants, parents first
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1" 2> /dev/null); do tree "$child"; done
}

# The sanitizer build and then its C++ tests, in the background: the build's
# output, the tests' output and their status go to files of their own. Its
# C++ tests start at a higher priority than the build's (the lowest): a test's
# watchdog counts time it waits for a core.
address_out=$(mktemp) address_tests_out=$(mktemp) address_tests_status=$(mktemp)
(
  nice -n 19 bash tools/build.sh address > "$address_out" 2>&1
  check_built build-address >> "$address_out" 2>&1
  tests_status=0
  address_env nice -n 10 build-address/sdk/tests/sdk_tests --gtest_brief=1 > "$address_tests_out" 2>&1 ||
    tests_status=$?
  echo $tests_status > "$address_tests_status"
) &
address_build=$!
# A run that stops early (a failed build) does not leave the sanitizer build behind.
trap 'kill $(tree "$address_build") 2> /dev/null || true' EXIT
bash tools/build.sh
# Some tests run the installed module: this build is installed first.
bash tools/install.sh
check_built build

# The normal build's Python tests once more with the lock check
# (tests/lockcheck.py): Python memory used on a thread without the interpreter
# lock stops the run. The check lives in the pytest process, so the files
# marked own_processes (their tests run the module in processes of their own)
# are left out. One process, beside the normal build's tests.
lock_out=$(mktemp)
PYQUOR_LOCK_CHECK=1 run_pytest build tests -m "not own_processes" "$@" > "$lock_out" 2>&1 &
lock_check=$!

echo "== tests of the normal build"
# Python test files run side by side (four at a time) when pytest-xdist is
# there, each whole on one worker but the scenario programs, a few a group
# (tests/conftest.py). The C++ tests run beside them.
parallel=()
/usr/bin/python3 -c "import xdist" 2> /dev/null && parallel=(-n "${TEST_WORKERS:-4}" --dist loadgroup)
out=$(mktemp)
run_pytest build "${parallel[@]}" tests "$@" > "$out" 2>&1 &
python_tests=$!
build/sdk/tests/sdk_tests --gtest_brief=1 || status=1
wait "$python_tests" || status=1
cat "$out"
rm -f "$out"
echo "== Python tests of the normal build with the lock check"
wait "$lock_check" || status=1
cat "$lock_out"
rm -f "$lock_out"

echo "== the AddressSanitizer and UndefinedBehaviorSanitizer build, and its C++ tests"
# What is left of them goes on at normal priority where the system allows a
# priority to be raised again (on a shared machine other work would otherwise
# hold it back).
renice -n 0 -p $(tree "$address_build") > /dev/null 2>&1 || true
wait "$address_build" || true
trap - EXIT
if [ ! -s "$address_tests_status" ]; then
  cat "$address_out"
  exit 1
fi
cat "$address_tests_out"
[ "$(cat "$address_tests_status")" = 0 ] || status=1
rm -f "$address_out" "$address_tests_out" "$address_tests_status"
echo "== Python tests of the AddressSanitizer and UndefinedBehaviorSanitizer build"
# Each scenario program, and each exit program of the hostile harness, runs
# once here (three times on the normal build; tests/scenarios.py --address
# runs the scenarios twenty times): the sanitizer's reports come from any run
# of a path. The tests whose outcome does not
# depend on the build (marked any_build: the generator's, the tables', the
# installed module's) are left out.
PYQUOR_SCENARIO_RUNS=${PYQUOR_SCENARIO_RUNS:-1} address_env \
  run_pytest build-address "${parallel[@]}" -m "not any_build" tests "$@" || status=1
exit $status
