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

scale=1 seed=7 runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/download.sh [--scale S] [--seed N] [--runs N]" >&2; exit 2 ;;
  esac
done

scripts/build test >/dev/null
fake_program=build/tests/fakes/zorv-fake-services
driver=build/bench/download_bench

work=${BENCH_DIR:-$(mktemp -d /dev/shm/zorv-bench-XXXXXX)}
mkdir -p "$work"
fake_pid=
cleanup() {
  if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  [ -z "${BENCH_DIR:-}" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
     "sha_ni $(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no), data on $(df -T "$work" | awk 'NR==2 {print $2}')"
echo "generating the release (scale $scale, seed $seed)..."
"$fake_program" gen --out "$work/release" --profile realistic --seed "$seed" --scale "$scale" --bootstrap no \
  > "$work/release.json"
files=$(sed -E 's/.*"files":([0-9]+).*/\1/' "$work/release.json")
bytes=$(sed -E 's/.*"bytes":([0-9]+).*/\1/' "$work/release.json")
echo "release: $files files, $bytes bytes"

"$fake_program" --no-https --no-ipv6 --modules game --port-file "$work/ports.json" >/dev/null &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
port=$(sed -E 's/.*"http":([0-9]+).*/\1/' "$work/ports.json")
origin="http://127.0.0.1:$port"
curl -sS -X POST "$origin/_control/game/load" -d "{\"name\":\"bench\",\"dir\":\"$work/release\"}" >/dev/null
curl -sS -X POST "$origin/_control/game/select" -d '{"stable":"bench"}' >/dev/null
sed "s#{{origin}}#$origin#g" "$work/release/urls.curl" > "$work/urls.curl"
export ZORV_GAME_MANIFEST_URL="$origin/game/linux-x64/stable-runtime/manifest.json"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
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

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
project=$(median "${project_times[@]}")
baseline=$(median "${baseline_times[@]}")
mib=$(calc "$bytes / 1048576")
printf 'median of %d: project %.3f s (%.0f MiB/s), curl --parallel-max 8 + sha256sum -c %.3f s (%.0f MiB/s)\n' \
  "$runs" "$project" "$(calc "$mib / $project")" "$baseline" "$(calc "$mib / $baseline")"
printf 'ratio project / baseline: %.2f (below 1 is faster than the baseline)\n' "$(calc "$project / $baseline")"
