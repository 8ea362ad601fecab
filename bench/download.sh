#!/usr/bin/env bash
# Downloads a generated realistic release (about 3,000 files and 1 GiB at scale 1) from the local
# fake mirror twice, in one run: with the launcher's download_file on 8 threads (each file verified
# by SHA-256 before it is moved into place), and with curl --parallel --parallel-max 8 followed by
# sha256sum -c in 8 parallel shards. Prints both times and their ratio.
#
# Usage: bench/download.sh [--scale 0.001..1] [--seed N] [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3 usage=bench/download.sh
. bench/common.sh
driver=build/bench/download_bench

machine_line ""
generate_release --bootstrap no
echo "release: $files files, $bytes bytes"

serve_release
sed "s#{{origin}}#$origin#g" "$work/release/urls.curl" > "$work/urls.curl"

project_times=() baseline_times=()
for run in $(seq "$runs"); do
  rm -rf "$work/project" "$work/curl"
  sync
  start=$(now)
  "$driver" --root "$work/project" --workers 8 >/dev/null
  project_times+=("$(calc "$(now) - $start")")
  (cd "$work/project" && sha256sum -c --quiet "$work/release/SHA256SUMS")

  mkdir -p "$work/curl"
  sync
  start=$(now)
  (cd "$work/curl" && curl --parallel --parallel-max 8 --fail --silent --show-error --no-progress-meter \
     --create-dirs -K "$work/urls.curl")
  fetched=$(now)
  (
    cd "$work/curl"
    split -n l/8 "$work/release/SHA256SUMS" "$work/sums."
    for part in "$work"/sums.*; do sha256sum -c --quiet "$part" & done
    wait
  )
  baseline_times+=("$(calc "$(now) - $start")")
  rm -f "$work"/sums.*
  printf 'run %d: project %.3f s; curl %.3f s + sha256sum %.3f s = %.3f s\n' "$run" "${project_times[-1]}" \
    "$(calc "$fetched - $start")" "$(calc "$(now) - $fetched")" "${baseline_times[-1]}"
done

project=$(median "${project_times[@]}")
baseline=$(median "${baseline_times[@]}")
mib=$(calc "$bytes / 1048576")
printf 'median of %d: project %.3f s (%.0f MiB/s), curl --parallel-max 8 + sha256sum -c %.3f s (%.0f MiB/s)\n' \
  "$runs" "$project" "$(calc "$mib / $project")" "$baseline" "$(calc "$mib / $baseline")"
printf 'ratio project / baseline: %.2f (below 1 is faster than the baseline)\n' "$(calc "$project / $baseline")"
