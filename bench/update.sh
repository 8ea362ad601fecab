#!/usr/bin/env bash
# The launcher's self-update with an 80 MiB installer from the local fake feed and installer host,
# whole process against whole process in one run:
#   project   update_bench: the check, then start_update: the download into the update cache with
#             the digest taken while the bytes arrive, the size and digest check, the ELF check, the
#             copy flushed beside a stand-in program file and renamed over it, the restart script
#   baseline  curl -o of the same installer, then sha256sum of the file
# Also reports the progress events of the project's run: how many, the shortest gap between two
# before the final one (the goal: never under 60 ms; the final report is never held back) and the
# last one (the goal: 100 %, done = total, sent once).
#
# Usage: bench/update.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 usage=bench/update.sh
. bench/common.sh
driver=build/bench/update_bench
size=$((80 * 1048576))

machine_line ""
# An installer that passes the ELF check: the signature, then random bytes.
{ printf '\177ELF'; head -c $((size - 4)) /dev/urandom; } > "$work/installer.AppImage"
sha=$(sha256sum "$work/installer.AppImage" | cut -d' ' -f1)

"$fake_program" --no-https --no-ipv6 --modules update --port-file "$work/ports.json" >/dev/null &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
origin="http://127.0.0.1:$(sed -E 's/.*"http":([0-9]+).*/\1/' "$work/ports.json")"
curl -sS --fail -X POST "$origin/_control/update/installer-file" -d "{\"path\":\"$work/installer.AppImage\"}" >/dev/null
curl -sS -X POST "$origin/_control/update/feed" -d "{\"latestVersion\":\"2.1.0\",\"required\":false,
  \"downloadUrl\":\"$origin/launcher/installer.AppImage\",\"sha256\":\"$sha\",\"size\":$size,\"changelog\":[],
  \"installer\":{\"url\":\"$origin/launcher/installer.AppImage\",\"sha256\":\"$sha\",\"size\":$size}}" >/dev/null
export ZORV_UPDATE_URL="$origin/launcher/latest.json"
mkdir -p "$work/app"
export APPIMAGE="$work/app/Zorv.AppImage"

baseline() {
  curl -sS -o "$work/curl.bin" "$origin/launcher/installer.AppImage"
  sha256sum "$work/curl.bin" | cut -d' ' -f1
}

project_times=() baseline_times=()
for run in $(seq "$runs"); do
  rm -rf "$work/data" "$work/curl.bin"
  printf '\177ELF the old launcher' > "$APPIMAGE"
  sync
  start=$EPOCHREALTIME
  ZORV_DATA_ROOT="$work/data" "$driver" > "$work/update.json"
  project_times+=("$(calc "$EPOCHREALTIME - $start")")
  cmp -s "$APPIMAGE" "$work/installer.AppImage"
  sync
  baseline_times+=("$(time_into "$work/curl.sum" baseline)")
  [ "$(cat "$work/curl.sum")" = "$sha" ]
  printf 'run %d: project %.3f s; curl -o + sha256sum %.3f s; events %s\n' "$run" "${project_times[-1]}" \
    "${baseline_times[-1]}" "$(cat "$work/update.json")"
done

project=$(median "${project_times[@]}")
base=$(median "${baseline_times[@]}")
printf 'median of %d: project %.3f s; curl -o + sha256sum %.3f s; ratio %.2f (below 1 is faster than the baseline)\n' \
  "$runs" "$project" "$base" "$(calc "$project / $base")"
row "self-update, 80 MiB installer" "$(printf '%.3f s' "$project")" "$(printf 'curl -o + sha256sum %.3f s' "$base")" \
  "$(printf '%.2f' "$(calc "$project / $base")")" "≤ 1"
