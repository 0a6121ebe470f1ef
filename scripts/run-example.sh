#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs it on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null
./build/apps/vtd-smoke
