#!/usr/bin/env bash
# Runs the benchmarks that make the summary table, one after another, and prints each of its rows
# as project, baseline and their ratio from this one run (every ratio below 1 is faster or
# smaller than its baseline). The scripts' own output goes to the log folder.
#
# Usage: bench/run.sh [--scale S] [--runs N]
#   --scale  the generated release's scale for the download and the hashing (default 1)
#   --runs   runs per measure, medians taken (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

scale=1 runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--scale S] [--runs N]" >&2; exit 2 ;;
  esac
done

logs=build/bench-results
mkdir -p "$logs"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for bench in download sync window; do
  case "$bench" in
    download) options=(--scale "$scale" --runs "$runs") ;;
    sync) options=(--scale "$scale" --runs "$runs" --quick) ;;
    window) options=(--runs "$runs") ;;
  esac
  echo "running bench/$bench.sh ${options[*]} (log: $logs/$bench.log)" >&2
  bench/$bench.sh "${options[@]}" > "$logs/$bench.log" 2>&1 || { tail -20 "$logs/$bench.log" >&2; exit 1; }
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
  "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| measure | project | baseline | ratio | goal |"
echo "|---|---|---|---|---|"
cat "$logs"/download.log "$logs"/sync.log "$logs"/window.log | grep '^ROW|' |
  awk -F'|' '{ printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }'
