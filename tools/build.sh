#!/usr/bin/env bash
# Configures and builds the stand-in SDK, the module and the test helpers in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPYTHON_EXE=/usr/bin/python3 > build.log 2>&1 || { cat build.log; exit 1; }
cmake --build build -j"$(nproc)" >> build.log 2>&1 || { tail -60 build.log; exit 1; }
