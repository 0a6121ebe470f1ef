#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined sanitizers) in
# build-fuzz/ and runs each for a bounded time from its fixed seed corpus:
#   scripts/fuzz.sh [seconds]     (per target; default 40, two targets)
# the keyword reader (tests/keyword/fuzz) and the network loader with the planning of the
# property tables (tests/host/fuzz).
# Fails on a crash, a sanitizer report, a leak or an input that runs past the time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
dir=build-fuzz

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVTD_FUZZ=ON -DVTD_TESTS=OFF >/dev/null
else
  cmake "$dir" >/dev/null  # picks up fuzz targets added since the tree was configured
fi
cmake --build "$dir" --target ekm_read_fuzz network_load_fuzz --parallel "$(nproc)"

# New inputs go to a scratch folder, so the committed corpora stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1

# fuzz NAME BINARY CORPUS [extra libFuzzer flags...]
fuzz() {
  local name=$1 binary=$2 corpus=$3
  shift 3
  local log="$dir/fuzz-$name.log" scratch="$work/$name"
  mkdir -p "$scratch"
  echo "== fuzzing the $name for ${seconds}s"
  if TMPDIR="$work" "$binary" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/$name-" "$@" "$scratch" "$corpus" >"$log" 2>&1; then
    grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
    echo "fuzz: $name: no crash, hang or leak"
  else
    tail -n 60 "$log"
    echo "fuzz: $name: FAILED (log in $log, reproducer in $dir/$name-*)" >&2
    return 1
  fi
}

status=0
fuzz keyword-reader "$dir/tests/keyword/fuzz/ekm_read_fuzz" tests/keyword/fuzz/corpus -max_len=4096 || status=1
fuzz network-loader "$dir/tests/host/fuzz/network_load_fuzz" tests/host/fuzz/corpus -max_len=4096 \
  -dict=tests/host/fuzz/network.dict || status=1
exit $status
