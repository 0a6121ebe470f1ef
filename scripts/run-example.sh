#!/usr/bin/env bash
# Installs what is missing, builds the engine and the driver, and runs the bundled
# example network: scripts/run-example.sh [--csv DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null
exec ./build/apps/vtd-run "$@" examples/two-phase-line.json
