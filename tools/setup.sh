#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, installs the module and the SDK
# stand-in's libraries and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
bash tools/install.sh
# From any folder, with no environment variables: the installed module.
(cd / && /usr/bin/python3 "$OLDPWD/demo.py" --installed)
