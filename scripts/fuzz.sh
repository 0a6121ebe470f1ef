#!/usr/bin/env bash
# Builds the keyword reader fuzz target with clang (libFuzzer, address and undefined
# sanitizers) in build-fuzz/ and runs it for a bounded time from the fixed seed corpus:
#   scripts/fuzz.sh [seconds]     (default 60)
# Fails on a crash, a sanitizer report, a leak or an input that runs past the time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
corpus=tests/keyword/fuzz/corpus

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVTD_FUZZ=ON -DVTD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target ekm_read_fuzz --parallel "$(nproc)"

# New inputs go to a scratch folder, so the committed corpus stays as it is.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
log="$dir/fuzz.log"
echo "== fuzzing the keyword reader for ${seconds}s"
if TMPDIR="$work" "$dir/tests/keyword/fuzz/ekm_read_fuzz" -seed=1 -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$dir/" \
    "$work" "$corpus" >"$log" 2>&1; then
  grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
  echo "fuzz: no crash, hang or leak"
else
  tail -n 60 "$log"
  echo "fuzz: FAILED (log in $log, reproducer in $dir/)" >&2
  exit 1
fi
