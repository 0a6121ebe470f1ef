#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer trees, runs every test in
# both, then a bounded fuzz run of every fuzz target. Prints the time of each stage and a
# summary; exits non-zero when any stage failed.
#   FUZZ_SECONDS: seconds per fuzz target (default 40); JOBS: parallel jobs (default: all cores)
#   ASAN_CTEST_ARGS: more ctest arguments for the sanitizer tree only, e.g. "-LE flowcases-long"
#   to leave out the longer flow-case runs there (the release tree always runs every test)
set -uo pipefail
cd "$(dirname "$0")/.."
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=${JOBS:-$(nproc)}

summary=()
status=0
stage() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  "$@"
  local rc=$?
  local line
  line=$(printf '%-22s %5d s  %s' "$name" $((SECONDS - start)) "$([ $rc -eq 0 ] && echo ok || echo "FAILED ($rc)")")
  echo "== $line"
  summary+=("$line")
  [ $rc -eq 0 ] || status=1
  return $rc
}

stage setup bash scripts/setup.sh || exit 1
if stage "build release" bash scripts/build.sh release; then
  stage "tests release" ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs"
fi
if stage "build asan" bash scripts/build.sh asan; then
  # shellcheck disable=SC2086  # ASAN_CTEST_ARGS is a list of arguments
  stage "tests asan" ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$jobs" ${ASAN_CTEST_ARGS:-}
fi
stage "fuzz" bash scripts/fuzz.sh "${FUZZ_SECONDS:-40}"

echo "== stage times"
printf '   %s\n' "${summary[@]}"
exit $status
