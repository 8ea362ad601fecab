#!/usr/bin/env bash
# "local_profiles" over 300 profile files of 300 KB (the launcher's reader: every file read, parsed
# strictly and its server taken) against `jq -r '."Profile Data".Server'` over the same files, whole
# process against whole process. The command itself runs on the pool, never on the window's thread.
#
# Usage: bench/profiles.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7 usage=bench/profiles.sh
. bench/common.sh
driver=build/bench/profiles_bench
root=$work/root

machine_line ""
"$driver" make "$root" 300 300
folder=$root/game/zorv/profile
project() { "$driver" list "$root"; }
baseline() { jq -r '."Profile Data".Server' "$folder"/*.json; }

listed=$(project)
[ "${listed% *}" = 300 ] && [ "${listed#* }" -gt 0 ] || { echo "unexpected listing: $listed" >&2; exit 1; }
[ "$(baseline | wc -l)" = 300 ] || { echo "jq did not read 300 servers" >&2; exit 1; }
project_against_baseline
printf 'local_profiles over 300 files (%d MiB), median of %d runs: project %.4f s | jq %.4f s | ratio %.2f (target ≤ 1)\n' \
  "$(du -sm "$folder" | cut -f1)" "$runs" "$p" "$b" "$(calc "$p / $b")"
