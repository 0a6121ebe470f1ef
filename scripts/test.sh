#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer trees, runs every test,
# then a bounded fuzz run of the keyword reader and of the network loader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for kind in release asan; do
  bash scripts/build.sh "$kind"
done
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)" || status=1
done
# Bounded fuzz runs of the keyword reader and the network loader under libFuzzer and the sanitizers.
bash scripts/fuzz.sh || status=1
exit $status
