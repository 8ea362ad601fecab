#!/usr/bin/env bash
# From "start_launch" to the spawn on an installed, unchanged game of about 2,000 files (the
# realistic release at scale 0.675, served by the local fake mirror), against the floor of what a
# launch has to do: a stat of every file (find -printf) plus one fetch of the manifest (curl).
# Whole process against whole process: launch_start_bench builds its Core, launches an offline
# account, exits once the game (the fake game) has started.
#
# Usage: bench/launch_start.sh [--scale S] [--seed N] [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
case " $* " in *" --scale "*) ;; *) set -- --scale 0.675 "$@" ;; esac

runs=7 usage=bench/launch_start.sh
. bench/common.sh
driver=build/bench/launch_start_bench

machine_line ""
generate_release
echo "release: $files files, $bytes bytes"
serve_release
root=$work/root
export ZORV_DATA_ROOT=$work/data FAKEGAME_WINDOW_DELAY=0
unset ZORV_GAME_ROOT
"$driver" --root "$root" >/dev/null  # the first launch installs the game
"$driver" --root "$root" >/dev/null

stat_walk() { find "$root" -type f -printf '%s %T@\n'; }
fetch_manifest() { curl -sS "$ZORV_GAME_MANIFEST_URL"; }
project=() inside=() walk=() fetch=()
for run in $(seq "$runs"); do
  start=$(now)
  result=$("$driver" --root "$root")
  project+=("$(calc "$(now) - $start")")
  inside+=("$(sed -E 's/.*"seconds":([0-9.e+-]+).*/\1/' <<<"$result")")
  walk+=("$(time_of stat_walk)")
  fetch+=("$(time_of fetch_manifest)")
  printf 'run %d: project %.3f s (%.3f s from the call to the spawn); find -printf %.3f s; curl manifest %.3f s\n' \
    "$run" "${project[-1]}" "${inside[-1]}" "${walk[-1]}" "${fetch[-1]}"
done
p=$(median "${project[@]}") i=$(median "${inside[@]}") w=$(median "${walk[@]}") f=$(median "${fetch[@]}")
echo
printf 'median of %d runs, %d files: project %.3f s (inside %.3f s) | find -printf %.3f s + curl %.3f s = %.3f s\n' \
  "$runs" "$files" "$p" "$i" "$w" "$f" "$(calc "$w + $f")"
printf 'ratio to find + curl %.2f; target: project <= 2 x find + curl = %.3f s (%s)\n' \
  "$(calc "$p / ($w + $f)")" "$(calc "2 * $w + $f")" "$(awk "BEGIN { print ($p <= 2 * $w + $f) ? \"met\" : \"not met\" }")"
