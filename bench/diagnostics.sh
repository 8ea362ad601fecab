#!/usr/bin/env bash
# The diagnostics archive at its largest: 8 launcher logs and 2 game logs of 2 MiB, 3 crash reports
# and 6 JVM error logs of 512 KiB (text that compresses like real logs), written by the launcher's
# archive writer (read, masked, deflated) against `zip -6 -q` of the same files, whole process
# against whole process.
#
# Usage: bench/diagnostics.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=9 usage=bench/diagnostics.sh
. bench/common.sh
driver=build/bench/diagnostics_bench

machine_line ""
log_text() {  # $1 bytes, $2 seed; written whole, then cut (a pipe into head would end awk with SIGPIPE)
  awk -v seed="$2" -v bytes="$1" 'BEGIN { srand(seed); for (i = 0; total < bytes; i++) {
      line = sprintf("[12:%02d:%02d] [Client thread/INFO]: Loaded chunk %d at %d,%d in %d ms (renderer %x)\n",
        i % 60, (i * 7) % 60, i, int(rand() * 4000), int(rand() * 4000), int(rand() * 90), int(rand() * 1e9))
      printf "%s", line; total += length(line) } }' > "$work/piece"
  truncate -s "$1" "$work/piece"
  cat "$work/piece"
}
data=$work/data game=$work/game
mkdir -p "$data/logs" "$game/logs" "$game/game/logs" "$game/game/crash-reports"
for i in $(seq 8); do log_text 2097152 "$i" > "$data/logs/launch-$i.log"; done
log_text 2097152 20 > "$game/logs/latest.log"
log_text 2097152 21 > "$game/game/logs/debug.log"
for i in 1 2 3; do log_text 524288 "3$i" > "$game/game/crash-reports/crash-$i.txt"; done
for i in 1 2 3; do log_text 524288 "4$i" > "$game/hs_err_pid$i.log"; log_text 524288 "5$i" > "$game/game/hs_err_pid1$i.log"; done
inputs=("$data"/logs/*.log "$game/logs/latest.log" "$game/game/logs/debug.log" "$game"/game/crash-reports/*.txt
        "$game"/hs_err_pid*.log "$game"/game/hs_err_pid*.log)
export ZORV_DATA_ROOT=$data ZORV_GAME_ROOT=$game HOME=$work/home

project() { "$driver" "$work/out.zip"; }
baseline() { rm -f "$work/base.zip"; zip -6 -q -j "$work/base.zip" "${inputs[@]}"; }

[ "$(project)" = 22 ] || { echo "unexpected entry count: $(project)" >&2; exit 1; }
project_against_baseline
printf 'archive of %d MiB of logs, median of %d runs: project %.4f s (%d bytes) | zip -6 %.4f s (%d bytes) | ratio %.2f\n' \
  "$(du -cm "${inputs[@]}" | tail -1 | cut -f1)" "$runs" "$p" "$(stat -c %s "$work/out.zip")" "$b" \
  "$(stat -c %s "$work/base.zip")" "$(calc "$p / $b")"
