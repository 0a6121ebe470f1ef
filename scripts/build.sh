#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|asan] [cmake options...]
# The tree is configured on every run, so a changed option (or a changed CMakeLists.txt)
# always takes effect; an unchanged configuration costs a second. JOBS sets the number
# of parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
case "$kind" in
  release) dir=build;      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DVTD_SANITIZE=ON) ;;
  *) echo "usage: $0 [release|asan] [cmake options...]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
