#!/usr/bin/env bash
# The launch-time sync's local work on a generated realistic release (about 3,000 files and 1 GiB
# at scale 1), each beside its baseline over the same files, in one run:
#   unpack   install_full_package into an empty root  vs  unzip, and unzip + sha256sum -c
#   hash     the check with no stamps (every file hashed on min(cores, 6) threads)
#            vs  xargs -P W sha256sum, and xargs -P W openssl dgst -sha256
#   stamped  the check of an unchanged root with its stamps  vs  find -printf, and a statx loop
#   sync     a whole sync of the unchanged root from the local fake mirror (reported, no baseline)
#   check    the full check as "start_check" runs it (manifest from the local fake, every file hashed
#            on min(cores, 6) threads, the report sent)  vs  the same two xargs baselines as hash
# Prints the medians and the ratios project / best baseline.
#
# Usage: bench/sync.sh [--scale 0.001..1] [--seed N] [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

scale=1 seed=7 runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/sync.sh [--scale S] [--seed N] [--runs N]" >&2; exit 2 ;;
  esac
done

scripts/build test >/dev/null
fake_program=build/tests/fakes/zorv-fake-services
driver=build/bench/sync_bench

work=${BENCH_DIR:-$(mktemp -d /dev/shm/zorv-bench-XXXXXX)}
mkdir -p "$work"
fake_pid=
cleanup() {
  if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  [ -z "${BENCH_DIR:-}" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

workers=$(( $(nproc) < 6 ? $(nproc) : 6 ))
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
     "sha_ni $(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no), data on $(df -T "$work" | awk 'NR==2 {print $2}'),"\
     "$workers hashing workers"
echo "generating the release (scale $scale, seed $seed)..."
"$fake_program" gen --out "$work/release" --profile realistic --seed "$seed" --scale "$scale" > "$work/release.json"
files=$(sed -E 's/.*"files":([0-9]+).*/\1/' "$work/release.json")
bytes=$(sed -E 's/.*"bytes":([0-9]+).*/\1/' "$work/release.json")
package=$(ls "$work"/release/bootstrap/*.zip)
echo "release: $files files, $bytes bytes; package $(stat -c %s "$package") bytes"
manifest=$work/release/manifest.json
sed -E 's/^[0-9a-f]{64}  //' "$work/release/SHA256SUMS" | tr '\n' '\0' > "$work/files.list"
root=$work/project

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
seconds() { sed -E 's/.*"seconds":([0-9.e+-]+).*/\1/'; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
min() { printf '%s\n' "$@" | sort -g | head -1; }
time_of() { local start; start=$(now); "$@" >/dev/null; calc "$(now) - $start"; }

# --- unpack ---------------------------------------------------------------------------------------
unpack_project=() unpack_unzip=() unpack_verified=()
for run in $(seq "$runs"); do
  rm -rf "$root" "$work/unzip"; sync
  unpack_project+=("$("$driver" unpack --root "$root" --manifest "$manifest" --package "$package" | seconds)")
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
  result=$("$driver" hash --root "$root" --manifest "$manifest")
  case "$result" in *"\"intact\":$files"*) ;; *) echo "hash check found damage: $result" >&2; exit 1 ;; esac
  hash_project+=("$(echo "$result" | seconds)")
  hash_sha256sum+=("$(time_of xargs_sha256sum)")
  hash_openssl+=("$(time_of xargs_openssl)")
  printf 'hash run %d: project %.3f s; xargs sha256sum %.3f s; xargs openssl %.3f s\n' "$run" "${hash_project[-1]}" \
    "${hash_sha256sum[-1]}" "${hash_openssl[-1]}"
done

# --- stamped: an unchanged root -------------------------------------------------------------------
stamped_project=() stamped_find=() stamped_statx=()
for run in $(seq "$runs"); do
  result=$("$driver" stamped --root "$root" --manifest "$manifest")
  case "$result" in *"\"intact\":$files"*) ;; *) echo "stamped check found damage: $result" >&2; exit 1 ;; esac
  stamped_project+=("$(echo "$result" | seconds)")
  stamped_find+=("$(time_of find "$root" -type f -printf '%s %T@\n')")
  stamped_statx+=("$("$driver" statwalk --root "$root" --manifest "$manifest" | seconds)")
  printf 'stamped run %d: project %.4f s; find -printf %.4f s; statx loop %.4f s\n' "$run" "${stamped_project[-1]}" \
    "${stamped_find[-1]}" "${stamped_statx[-1]}"
done

# --- sync: the whole unchanged-root sync from the local fake ---------------------------------------
"$fake_program" --no-https --no-ipv6 --modules game --port-file "$work/ports.json" >/dev/null &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
origin="http://127.0.0.1:$(sed -E 's/.*"http":([0-9]+).*/\1/' "$work/ports.json")"
curl -sS -X POST "$origin/_control/game/load" -d "{\"name\":\"bench\",\"dir\":\"$work/release\"}" >/dev/null
curl -sS -X POST "$origin/_control/game/select" -d '{"stable":"bench"}' >/dev/null
export ZORV_GAME_MANIFEST_URL="$origin/game/linux-x64/stable-runtime/manifest.json"
"$driver" sync --root "$root" >/dev/null  # the first one writes the receipt and unpacks the natives
sync_project=()
for run in $(seq "$runs"); do sync_project+=("$("$driver" sync --root "$root" | seconds)"); done

# --- check: the page's full check of the same root -------------------------------------------------
check_project=() check_sha256sum=() check_openssl=()
for run in $(seq "$runs"); do
  result=$("$driver" check --root "$root")
  case "$result" in *"\"intact\":$files"*) ;; *) echo "full check found damage: $result" >&2; exit 1 ;; esac
  check_project+=("$(echo "$result" | seconds)")
  check_sha256sum+=("$(time_of xargs_sha256sum)")
  check_openssl+=("$(time_of xargs_openssl)")
  printf 'check run %d: project %.3f s; xargs sha256sum %.3f s; xargs openssl %.3f s\n' "$run" "${check_project[-1]}" \
    "${check_sha256sum[-1]}" "${check_openssl[-1]}"
done

mib=$(calc "$bytes / 1048576")
unpack_p=$(median "${unpack_project[@]}") unzip_m=$(median "${unpack_unzip[@]}") verified_m=$(median "${unpack_verified[@]}")
hash_p=$(median "${hash_project[@]}") sha_m=$(median "${hash_sha256sum[@]}") ossl_m=$(median "${hash_openssl[@]}")
stamp_p=$(median "${stamped_project[@]}") find_m=$(median "${stamped_find[@]}") statx_m=$(median "${stamped_statx[@]}")
best_hash=$(min "$sha_m" "$ossl_m")
echo
printf 'median of %d runs, %d files, %.0f MiB\n' "$runs" "$files" "$mib"
printf 'unpack:  project %.3f s | unzip %.3f s | unzip + sha256sum -c %.3f s | ratio to unzip %.2f, to unzip + sha256sum -c %.2f\n' \
  "$unpack_p" "$unzip_m" "$verified_m" "$(calc "$unpack_p / $unzip_m")" "$(calc "$unpack_p / $verified_m")"
printf 'hash:    project %.3f s (%.0f MiB/s) | xargs -P%d sha256sum %.3f s | xargs -P%d openssl %.3f s | ratio to best %.2f (target 1.1)\n' \
  "$hash_p" "$(calc "$mib / $hash_p")" "$workers" "$sha_m" "$workers" "$ossl_m" "$(calc "$hash_p / $best_hash")"
printf 'stamped: project %.4f s | find -printf %.4f s | statx loop %.4f s | ratio to find %.2f (target 2), to statx %.2f\n' \
  "$stamp_p" "$find_m" "$statx_m" "$(calc "$stamp_p / $find_m")" "$(calc "$stamp_p / $statx_m")"
printf 'sync of the unchanged root from the local fake: %.3f s\n' "$(median "${sync_project[@]}")"
check_p=$(median "${check_project[@]}") check_sha=$(median "${check_sha256sum[@]}") check_ossl=$(median "${check_openssl[@]}")
printf 'check:   project %.3f s (%.0f MiB/s) | xargs -P%d sha256sum %.3f s | xargs -P%d openssl %.3f s | ratio to best %.2f (target 1.1)\n' \
  "$check_p" "$(calc "$mib / $check_p")" "$workers" "$check_sha" "$workers" "$check_ossl" \
  "$(calc "$check_p / $(min "$check_sha" "$check_ossl")")"
