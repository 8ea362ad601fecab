#!/usr/bin/env bash
# The launch-time sync's local work on a generated realistic release (about 3,000 files and 1 GiB
# at scale 1), each beside its baseline over the same files, in one run:
#   unpack   install_full_package into an empty root  vs  unzip, and unzip + sha256sum -c
#   hash     the check with no stamps (every file hashed on min(cores, 6) threads)
#            vs  xargs -P W sha256sum, and xargs -P W openssl dgst -sha256
#   stamped  the check of an unchanged root with its stamps  vs  find -printf, and a statx loop;
#            also the step as timed inside the process against find less its own process start
#            (find over an empty folder), beside the driver's own bare start and exit
#   sync     a whole sync of the unchanged root from the local fake mirror (reported, no baseline)
#   check    the full check as "start_check" runs it (manifest from the local fake, every file hashed
#            on min(cores, 6) threads, the report sent)  vs  the same two xargs baselines as hash
# Every time is that of whole processes, the project's as much as the baselines' (the project's
# step as timed inside its process is kept in the JSON it prints). Prints the medians, the ratios
# project / best baseline, and the summary rows that bench/run.sh collects.
#
# Usage: bench/sync.sh [--scale 0.001..1] [--seed N] [--runs N] [--quick]
# --quick times only hash and stamped (the root is unpacked once, untimed).
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 usage=bench/sync.sh
. bench/common.sh
driver=build/bench/sync_bench

workers=$(( $(nproc) < 6 ? $(nproc) : 6 ))
machine_line ", $workers hashing workers"
generate_release
package=$(ls "$work"/release/bootstrap/*.zip)
echo "release: $files files, $bytes bytes; package $(stat -c %s "$package") bytes"
manifest=$work/release/manifest.json
sed -E 's/^[0-9a-f]{64}  //' "$work/release/SHA256SUMS" | tr '\n' '\0' > "$work/files.list"
root=$work/project

min() { printf '%s\n' "$@" | sort -g | head -1; }
# Runs the driver as a whole process: sets took (its wall seconds) and result (its JSON line).
project() {
  took=$(time_into "$work/result.json" "$driver" "$@")
  result=$(cat "$work/result.json")
}

# --- unpack ---------------------------------------------------------------------------------------
unpack_project=() unpack_unzip=() unpack_verified=()
[ "$quick" = 1 ] && "$driver" unpack --root "$root" --manifest "$manifest" --package "$package" >/dev/null
for run in $(seq "$([ "$quick" = 1 ] && echo 0 || echo "$runs")"); do
  rm -rf "$root" "$work/unzip"; sync
  project unpack --root "$root" --manifest "$manifest" --package "$package"
  unpack_project+=("$took")
  sync
  unzipped=$(time_of unzip -q -o "$package" -d "$work/unzip")
  checked=$(cd "$work/unzip" && time_of sha256sum -c --quiet "$work/release/SHA256SUMS")
  unpack_unzip+=("$unzipped")
  unpack_verified+=("$(calc "$unzipped + $checked")")
  printf 'unpack run %d: project %.3f s; unzip %.3f s, + sha256sum -c %.3f s\n' "$run" "${unpack_project[-1]}" \
    "$unzipped" "${unpack_verified[-1]}"
done
(cd "$root" && sha256sum -c --quiet "$work/release/SHA256SUMS")
rm -rf "$work/unzip"

# --- hash: every file, no stamps ------------------------------------------------------------------
xargs_sha256sum() { (cd "$root" && xargs -0 -P "$workers" -n 64 sha256sum < "$work/files.list"); }
xargs_openssl() { (cd "$root" && xargs -0 -P "$workers" -n 64 openssl dgst -sha256 < "$work/files.list"); }
"$driver" hash --root "$root" --manifest "$manifest" >/dev/null  # warm the page cache
hash_project=() hash_sha256sum=() hash_openssl=()
for run in $(seq "$runs"); do
  project hash --root "$root" --manifest "$manifest"
  case "$result" in *"\"intact\":$files"*) ;; *) echo "hash check found damage: $result" >&2; exit 1 ;; esac
  hash_project+=("$took")
  hash_sha256sum+=("$(time_of xargs_sha256sum)")
  hash_openssl+=("$(time_of xargs_openssl)")
  printf 'hash run %d: project %.3f s; xargs sha256sum %.3f s; xargs openssl %.3f s\n' "$run" "${hash_project[-1]}" \
    "${hash_sha256sum[-1]}" "${hash_openssl[-1]}"
done

# --- stamped: an unchanged root -------------------------------------------------------------------
stamped_project=() stamped_step=() stamped_find=() stamped_statx=() find_start=() driver_start=()
mkdir -p "$work/empty"
for run in $(seq "$runs"); do
  project stamped --root "$root" --manifest "$manifest"
  case "$result" in *"\"intact\":$files"*) ;; *) echo "stamped check found damage: $result" >&2; exit 1 ;; esac
  stamped_project+=("$took")
  # The step alone, as timed inside the process: what a running launcher spends on it.
  stamped_step+=("$(sed -E 's/.*"seconds":([0-9.e+-]+).*/\1/' <<<"$result")")
  stamped_find+=("$(time_of find "$root" -type f -printf '%s %T@\n')")
  project statwalk --root "$root" --manifest "$manifest"
  stamped_statx+=("$took")
  find_start+=("$(time_of find "$work/empty" -type f -printf '%s %T@\n')")
  project start --root "$root"
  driver_start+=("$took")
  printf 'stamped run %d: project %.4f s (the step inside it %.4f s); find -printf %.4f s; statx loop %.4f s; bare start: find %.4f s, driver %.4f s\n' "$run" \
    "${stamped_project[-1]}" "${stamped_step[-1]}" "${stamped_find[-1]}" "${stamped_statx[-1]}" "${find_start[-1]}" "${driver_start[-1]}"
done

stamp_p=$(median "${stamped_project[@]}") stamp_step=$(median "${stamped_step[@]}") find_m=$(median "${stamped_find[@]}") statx_m=$(median "${stamped_statx[@]}")
find_start_m=$(median "${find_start[@]}") driver_start_m=$(median "${driver_start[@]}")
find_step=$(calc "$find_m - $find_start_m")
hash_p=$(median "${hash_project[@]}") sha_m=$(median "${hash_sha256sum[@]}") ossl_m=$(median "${hash_openssl[@]}")
summary_rows() {
  row "full hash, $files files" "$(printf '%.3f s' "$hash_p")" \
    "$(printf 'xargs -P%d -n 64 openssl dgst -sha256 %.3f s' "$workers" "$ossl_m")" \
    "$(printf '%.2f' "$(calc "$hash_p / $ossl_m")")" "keep"
  row "relaunch check of an unchanged root (stamps)" "$(printf '%.4f s' "$stamp_p")" \
    "$(printf 'find -printf %.4f s' "$find_m")" "$(printf '%.2f' "$(calc "$stamp_p / $find_m")")" \
    "$(printf 'see below (bare start: driver %.4f s, find %.4f s)' "$driver_start_m" "$find_start_m")"
  row "the same check, step against step (each side less its own process start)" "$(printf '%.4f s' "$stamp_step")" \
    "$(printf 'find -printf less its start %.4f s' "$find_step")" "$(printf '%.2f' "$(calc "$stamp_step / $find_step")")" "≤ 1.5"
}
if [ "$quick" = 1 ]; then
  printf 'median of %d runs: hash project %.3f s, xargs openssl %.3f s; stamped project %.4f s (step %.4f s), find %.4f s, statx loop %.4f s; bare start: driver %.4f s, find %.4f s\n' \
    "$runs" "$hash_p" "$ossl_m" "$stamp_p" "$stamp_step" "$find_m" "$statx_m" "$driver_start_m" "$find_start_m"
  summary_rows
  exit 0
fi

# --- sync: the whole unchanged-root sync from the local fake ---------------------------------------
serve_release
"$driver" sync --root "$root" >/dev/null  # the first one writes the receipt and unpacks the natives
sync_project=()
for run in $(seq "$runs"); do
  project sync --root "$root"
  sync_project+=("$took")
done

# --- check: the page's full check of the same root -------------------------------------------------
check_project=() check_sha256sum=() check_openssl=()
for run in $(seq "$runs"); do
  project check --root "$root"
  case "$result" in *"\"intact\":$files"*) ;; *) echo "full check found damage: $result" >&2; exit 1 ;; esac
  check_project+=("$took")
  check_sha256sum+=("$(time_of xargs_sha256sum)")
  check_openssl+=("$(time_of xargs_openssl)")
  printf 'check run %d: project %.3f s; xargs sha256sum %.3f s; xargs openssl %.3f s\n' "$run" "${check_project[-1]}" \
    "${check_sha256sum[-1]}" "${check_openssl[-1]}"
done

mib=$(calc "$bytes / 1048576")
unpack_p=$(median "${unpack_project[@]}") unzip_m=$(median "${unpack_unzip[@]}") verified_m=$(median "${unpack_verified[@]}")
best_hash=$(min "$sha_m" "$ossl_m")
echo
printf 'median of %d runs, %d files, %.0f MiB\n' "$runs" "$files" "$mib"
printf 'unpack:  project %.3f s | unzip %.3f s | unzip + sha256sum -c %.3f s | ratio to unzip %.2f, to unzip + sha256sum -c %.2f\n' \
  "$unpack_p" "$unzip_m" "$verified_m" "$(calc "$unpack_p / $unzip_m")" "$(calc "$unpack_p / $verified_m")"
printf 'hash:    project %.3f s (%.0f MiB/s) | xargs -P%d sha256sum %.3f s | xargs -P%d openssl %.3f s | ratio to best %.2f\n' \
  "$hash_p" "$(calc "$mib / $hash_p")" "$workers" "$sha_m" "$workers" "$ossl_m" "$(calc "$hash_p / $best_hash")"
printf 'stamped: project %.4f s (step %.4f s) | find -printf %.4f s | statx loop %.4f s | ratio to find %.2f (goal 1.5), to statx %.2f\n' \
  "$stamp_p" "$stamp_step" "$find_m" "$statx_m" "$(calc "$stamp_p / $find_m")" "$(calc "$stamp_p / $statx_m")"
printf 'sync of the unchanged root from the local fake: %.3f s\n' "$(median "${sync_project[@]}")"
check_p=$(median "${check_project[@]}") check_sha=$(median "${check_sha256sum[@]}") check_ossl=$(median "${check_openssl[@]}")
printf 'check:   project %.3f s (%.0f MiB/s) | xargs -P%d sha256sum %.3f s | xargs -P%d openssl %.3f s | ratio to best %.2f\n' \
  "$check_p" "$(calc "$mib / $check_p")" "$workers" "$check_sha" "$workers" "$check_ossl" \
  "$(calc "$check_p / $(min "$check_sha" "$check_ossl")")"
summary_rows
