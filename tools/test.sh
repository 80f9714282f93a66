#!/usr/bin/env bash
# Builds if needed, then runs the SDK's C++ tests and the module's Python tests.
# A test binary or module that the build should have made and did not is a
# failure, never a silent skip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
status=0
for expected in build/sdk/tests/sdk_tests build/_PyQuor.*.so build/_PyQuorTest.*.so build/image_check; do
  if [ ! -e "$expected" ]; then
    echo "test.sh: missing $expected (the build did not make it)" >&2
    exit 1
  fi
done
build/sdk/tests/sdk_tests --gtest_brief=1 || status=1
/usr/bin/python3 -m pytest -q -p timeout --timeout=120 tests "$@" || status=1
exit $status
