#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|asan] [cmake options...]
# The tree is configured on every run, so a changed option (or a changed CMakeLists.txt)
# always takes effect; an unchanged configuration costs a second. JOBS sets the number
# of parallel jobs (default: every core).
#   release: build/, CMake's standard Release type (-O3), the whole project with the tests
#            and the benchmark programs; CI runs the tests here, and this build is its check
#            that the Release type builds without a warning
#   asan:    build-asan/, Debug (-O0, assertions on) with the address and undefined-behaviour
#            sanitizers; the benchmark programs are left out (their timings would mean
#            nothing under the sanitizers, and nothing runs them there)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
case "$kind" in
  release) dir=build;      flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DVTD_SANITIZE=ON -DVTD_BENCHMARKS=OFF) ;;
  *) echo "usage: $0 [release|asan] [cmake options...]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
