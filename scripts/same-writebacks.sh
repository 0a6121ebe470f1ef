#!/usr/bin/env bash
# Runs a set of networks through a vtd-run and keeps, per network, its exit status, every
# window's CSV and its standard error; or compares two such runs.
#
#   scripts/same-writebacks.sh run VTD_RUN OUTDIR [NETWORK.json...]
#   scripts/same-writebacks.sh compare OUTDIR_A OUTDIR_B
#
# Without networks, `run` takes the bundled examples and every network of ../shared/flowcases
# and ../shared/robustness beside this checkout. Each run has its own scratch TMPDIR and a
# 300 s limit; the environment switches of the engine's diagnostics are passed as they are
# set (unset them for a run with diagnostics off). `compare` reports every network whose exit
# status or window files differ, byte for byte, and exits 1 if any does.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  run)
    [ $# -ge 3 ] || { echo "usage: $0 run VTD_RUN OUTDIR [NETWORK.json...]" >&2; exit 2; }
    # Every path absolute: each network runs from its own folder (where its table files are).
    vtd_run=$(readlink -f "$2"); mkdir -p "$3"; out=$(readlink -f "$3"); shift 3
    nets=()
    for net in "$@"; do nets+=("$(readlink -f "$net")"); done
    if [ ${#nets[@]} -eq 0 ]; then
      for f in "$here/examples"/*.json; do nets+=("$f"); done
      for d in flowcases robustness; do
        for f in "$here/../shared/$d"/*.json; do [ -e "$f" ] && nets+=("$(readlink -f "$f")"); done
      done
    fi
    mkdir -p "$out"
    for net in "${nets[@]}"; do
      name=$(basename "$(dirname "$net")")-$(basename "$net" .json)
      dir="$out/$name"
      rm -rf "$dir"; mkdir -p "$dir/csv" "$dir/tmp"
      (cd "$(dirname "$net")" && TMPDIR="$dir/tmp" timeout 300 "$vtd_run" --csv "$dir/csv" "$net" \
        >"$dir/stdout" 2>"$dir/stderr")
      echo $? >"$dir/status"
      rm -rf "$dir/tmp"
      printf '%-48s exit %s\n' "$name" "$(cat "$dir/status")"
    done
    ;;
  compare)
    [ $# -eq 3 ] || { echo "usage: $0 compare OUTDIR_A OUTDIR_B" >&2; exit 2; }
    a=$2; b=$3; bad=0; n=0
    for d in "$a"/*/; do
      name=$(basename "$d"); n=$((n + 1))
      if [ ! -d "$b/$name" ]; then echo "DIFF $name: missing in $b"; bad=$((bad + 1)); continue; fi
      if ! cmp -s "$a/$name/status" "$b/$name/status"; then
        echo "DIFF $name: exit $(cat "$a/$name/status") against $(cat "$b/$name/status")"; bad=$((bad + 1)); continue
      fi
      if ! diff -rq "$a/$name/csv" "$b/$name/csv" >/dev/null; then
        echo "DIFF $name: window files differ"; diff -rq "$a/$name/csv" "$b/$name/csv" | head -3; bad=$((bad + 1)); continue
      fi
      echo "SAME $name: exit $(cat "$a/$name/status"), $(ls "$a/$name/csv" | wc -l) window files"
    done
    echo "compared $n networks, $bad differ"
    [ $bad -eq 0 ]
    ;;
  *) echo "usage: $0 run VTD_RUN OUTDIR [NETWORK.json...] | compare OUTDIR_A OUTDIR_B" >&2; exit 2 ;;
esac
