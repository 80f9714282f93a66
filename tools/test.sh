#!/usr/bin/env bash
# Builds if needed, then runs the SDK's C++ tests and the module's Python tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
status=0
if [ -x build/sdk/tests/sdk_tests ]; then
  build/sdk/tests/sdk_tests --gtest_brief=1 || status=1
fi
/usr/bin/python3 -m pytest -q tests "$@" || status=1
exit $status
