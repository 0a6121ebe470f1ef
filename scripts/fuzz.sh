#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, address and undefined sanitizers) in
# build-fuzz/, and nothing else, then runs each for a bounded time from its seed corpus:
#   scripts/fuzz.sh [seconds per target]     (default 40; a target may set its own)
# Fails on a crash, a sanitizer report, a leak or an input that runs past the time-out.
# The targets are those registered with vtd_fuzz_target (cmake/fuzz.cmake); the list
# is build-fuzz/fuzz-targets.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVTD_FUZZ=ON -DVTD_TESTS=OFF >/dev/null
cmake --build "$dir" --target fuzz_targets --parallel "${JOBS:-$(nproc)}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
status=0
while IFS=$'\t' read -r name program corpus own_seconds dict; do
  [ -n "$name" ] || continue
  run_seconds=$seconds
  [ "${own_seconds:-0}" -eq 0 ] || run_seconds=$own_seconds
  # New inputs go to a scratch folder, so the committed corpus stays as it is.
  work=$(mktemp -d)
  log="$dir/$name.log"
  echo "== fuzzing $name for ${run_seconds}s"
  extra=()
  [ -z "$dict" ] || extra=(-dict="$dict")
  if TMPDIR="$work" "$program" "${extra[@]}" -seed=1 -max_total_time="$run_seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$dir/$name-" "$work" "$corpus" >"$log" 2>&1; then
    grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
    echo "fuzz $name: no crash, hang or leak"
  else
    tail -n 60 "$log"
    echo "fuzz $name: FAILED (log in $log, reproducer in $dir/)" >&2
    status=1
  fi
  rm -rf "$work"
done < "$dir/fuzz-targets.txt"
exit $status
