#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
/usr/bin/python3 demo.py
