#!/usr/bin/env bash
# The launch log under a noisy game: 200,000 typical game lines (a few carrying tokens) go through
# the game output reader's line splitting into launch_log (the session's secret, then the three
# token patterns, launch.log, the ring, a "log" event to a host that drops it), against perl -pe
# with the same three patterns over the same file. Whole process against whole process; the two
# outputs must agree line for line.
#
# Usage: bench/launch_log.sh [--runs N]   (LINES=N changes the line count)
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 usage=bench/launch_log.sh
. bench/common.sh
driver=build/bench/launch_log_bench
count=${LINES:-200000}
secret=eyJhbGciOiJIUzI1NiJ9.c2Vzc2lvbg.Zm9v-bar_baz

machine_line ""
awk -v n="$count" -v secret="$secret" 'BEGIN {
  for (i = 0; i < n; i++) {
    t = sprintf("[%02d:%02d:%02d]", 12 + int(i / 360000) % 12, int(i / 6000) % 60, int(i / 100) % 60)
    r = i % 100
    if (r == 0)      print t " [Client thread/INFO]: (Session ID is token:" secret ":0e5b2a3c11114a4a9b9b123456789abc)"
    else if (r == 1) print t " [Netty Client IO #3/DEBUG]: Authorization: Bearer " secret
    else if (r == 2) print t " [Client thread/WARN]: Skipping bad option: lastServer:mc.example.org"
    else if (r == 3) print t " [Client thread/ERROR]: Exception in thread \"Chunk Batcher\" java.lang.IllegalStateException"
    else if (r < 60) print t " [Client thread/INFO]: Loaded chunk " i " at x=" (i % 512) " z=" int(i / 512) " in " (i % 7) " ms"
    else             print t " [Server thread/INFO]: Saving chunks for level \"world\"/minecraft:overworld, entities " (i % 97)
  }
}' > "$work/game.txt"
echo "input: $count lines, $(stat -c %s "$work/game.txt") bytes"

perl_masks='s/\b(access[_-]?token|refresh[_-]?token|session[_-]?token|client[_-]?token|session|token)(\s*[:=]\s*)[^\s,;\]})]+/$1$2***/gi;
s/(--(?:accessToken|refreshToken|sessionToken|clientToken)\s+)(?:"[^"]+"|\S+)/$1***/gi;
s/\b(Bearer\s+)[A-Za-z0-9._~+\-\/=]+/$1***/gi'
run_project() { ZORV_DATA_ROOT=$work/data "$driver" --lines "$work/game.txt" --secret "$secret"; }
run_perl() { perl -CSD -pe "$perl_masks" "$work/game.txt" > "$work/perl.txt"; }

run_project >/dev/null && run_perl  # warm the page cache and the program
sed 's/^OUT //' "$work/data/logs/launch.log" | cmp -s - "$work/perl.txt" || { echo "the outputs differ" >&2; exit 1; }
project=() baseline=()
for run in $(seq "$runs"); do
  project+=("$(time_of run_project)")
  baseline+=("$(time_of run_perl)")
  printf 'run %d: project %.3f s; perl -pe %.3f s\n' "$run" "${project[-1]}" "${baseline[-1]}"
done
p=$(median "${project[@]}") b=$(median "${baseline[@]}")
echo
printf 'median of %d runs, %d lines: project %.3f s (%.0f lines/s) | perl -pe %.3f s (%.0f lines/s) | ratio %.2f (target 1)\n' \
  "$runs" "$count" "$p" "$(calc "$count / $p")" "$b" "$(calc "$count / $b")" "$(calc "$p / $b")"
