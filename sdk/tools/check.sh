#!/usr/bin/env bash
# Checks that every file the SDK generates from its own tables is current:
# runs each SDK generator with --check. Exits 1 when one is stale or fails.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for generator in tools/gen_enums.py share/descriptions/gen_descriptions.py tools/gen_camera.py; do
  if ! /usr/bin/python3 "$generator" --check; then
    echo "check.sh: sdk/$generator --check failed (run it without --check and commit the result)" >&2
    status=1
  fi
done
exit $status
