#!/usr/bin/env bash
# Downloads a generated realistic release (about 3,000 files and 1 GiB at scale 1) from the local
# fake mirror into an empty folder, three ways in one run, each timed as whole processes:
#   project   download_bench: the manifest fetched and validated, then download_file on 8 threads,
#             each file hashed and checked before it is moved into place
#   8 curls   8 curl processes side by side, each with its eighth of the files over one kept-alive
#             connection, each followed by openssl dgst -sha256 over its files and a comparison
#             with the expected sums
#   parallel  curl --parallel --parallel-max 8 over every file, then xargs -P8 openssl dgst -sha256
#             and the same comparison
# Prints the medians and the ratios project / baseline.
#
# Usage: bench/download.sh [--scale 0.001..1] [--seed N] [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3 usage=bench/download.sh
. bench/common.sh
driver=build/bench/download_bench
shards=8

machine_line ""
generate_release --bootstrap no
echo "release: $files files, $bytes bytes"

serve_release
# Shard i gets every eighth file, the same ones in its curl config and its list of sums.
awk -v n=$shards -v out="$work/shard" -v origin="$origin" \
  '{ gsub(/\{\{origin\}\}/, origin) } NR % 2 == 1 { s = int((NR - 1) / 2) % n } { print > (out "." s ".curl") }' \
  "$work/release/urls.curl"
awk -v n=$shards -v out="$work/shard" '{ print > (out "." ((NR - 1) % n) ".sums") }' "$work/release/SHA256SUMS"
cat "$work"/shard.*.curl > "$work/all.curl"

# The digests of the files a sums list names, in its order, compared with it.
verify_sums() {
  sed -E 's/^[0-9a-f]{64}  //' "$1" | xargs -d '\n' openssl dgst -sha256 -r | sed -E 's/ \*/  /' | cmp -s - "$1"
}
curl_options=(--fail --silent --show-error --no-progress-meter --create-dirs)
eight_curls() {
  cd "$work/curl"
  local shard
  for shard in $(seq 0 $((shards - 1))); do
    (curl "${curl_options[@]}" -K "$work/shard.$shard.curl" && verify_sums "$work/shard.$shard.sums") &
  done
  local failed=0
  for shard in $(seq 1 $shards); do wait -n || failed=1; done
  return $failed
}
parallel_curl() {
  cd "$work/curl"
  curl --parallel --parallel-max 8 "${curl_options[@]}" -K "$work/all.curl"
  printf '%s\0' "$work"/shard.*.sums | xargs -0 -n 1 -P $shards bash -c "$(declare -f verify_sums); verify_sums \"\$0\""
}

project_times=() eight_times=() parallel_times=()
for run in $(seq "$runs"); do
  rm -rf "$work/project" "$work/curl"; sync
  project_times+=("$(time_of "$driver" --root "$work/project" --workers 8)")
  (cd "$work/project" && sha256sum -c --quiet "$work/release/SHA256SUMS")

  mkdir -p "$work/curl"; sync
  eight_times+=("$(time_of eight_curls)")
  rm -rf "$work/curl"; mkdir -p "$work/curl"; sync
  parallel_times+=("$(time_of parallel_curl)")
  printf 'run %d: project %.3f s; 8 curls + openssl %.3f s; curl --parallel + openssl %.3f s\n' "$run" \
    "${project_times[-1]}" "${eight_times[-1]}" "${parallel_times[-1]}"
done

project=$(median "${project_times[@]}")
eight=$(median "${eight_times[@]}")
parallel=$(median "${parallel_times[@]}")
mib=$(calc "$bytes / 1048576")
printf 'median of %d: project %.3f s (%.0f MiB/s); 8 curls + openssl %.3f s (%.0f MiB/s); curl --parallel + openssl %.3f s (%.0f MiB/s)\n' \
  "$runs" "$project" "$(calc "$mib / $project")" "$eight" "$(calc "$mib / $eight")" "$parallel" "$(calc "$mib / $parallel")"
printf 'ratio project / 8 curls: %.2f; project / curl --parallel: %.2f (below 1 is faster than the baseline)\n' \
  "$(calc "$project / $eight")" "$(calc "$project / $parallel")"
row "download + verify, $files files / $(calc "int($bytes / 1000000)") MB" "$(printf '%.3f s' "$project")" \
  "$(printf '8 curls + openssl %.3f s' "$eight")" "$(printf '%.2f' "$(calc "$project / $eight")")" "≤ 0.6"
row "download + verify, against curl --parallel" "$(printf '%.3f s' "$project")" \
  "$(printf 'curl --parallel + openssl %.3f s' "$parallel")" "$(printf '%.2f' "$(calc "$project / $parallel")")" ""
