#!/usr/bin/env bash
# "skin_library" with 60 skins, typical (2-8 KiB) and worst case (1 MiB each): the view built as a
# whole process (`skins_bench view`: index read, every picture read, decoded and put in the reply as
# Base64) against reading the same files and Base64-encoding them with coreutils' `base64`. Also
# prints the share of the view spent decoding.
#
# Usage: bench/skins.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
runs=5
[ "${1:-}" = --runs ] && runs=$2
scripts/build test >/dev/null
work=${BENCH_DIR:-$(mktemp -d /dev/shm/zorv-bench-XXXXXX)}
mkdir -p "$work"
trap '[ -z "${BENCH_DIR:-}" ] && rm -rf "$work"' EXIT
driver=$PWD/build/bench/skins_bench

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
baseline() { for f in "$ZORV_DATA_ROOT"/skins/*.png; do base64 -w0 "$f"; done >/dev/null; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for kind in typical worst; do
  export ZORV_DATA_ROOT="$work/$kind"
  "$driver" make --count 60 --kind "$kind" >/dev/null
  size=$(du -sb "$ZORV_DATA_ROOT/skins" | cut -f1)
  project=() share=() base=() warm=()
  for run in $(seq "$runs"); do
    start=$(now)
    result=$("$driver" view)
    project+=("$(calc "$(now) - $start")")
    share+=("$(sed -E 's/.*"seconds":([0-9.e+-]+),"decodeSeconds":([0-9.e+-]+).*/\2 \1/' <<<"$result" | awk '{print $1 / $2}')")
    warm+=("$(sed -E 's/.*"warmSeconds":([0-9.e+-]+).*/\1/' <<<"$result")")
    start=$(now); baseline; base+=("$(calc "$(now) - $start")")
  done
  p=$(median "${project[@]}") b=$(median "${base[@]}") s=$(median "${share[@]}") w=$(median "${warm[@]}")
  printf '%-7s 60 skins (%d bytes): project %.4f s | baseline %.4f s | ratio %.2f | decoding %.0f%% of the first view | next view %.4f s\n' \
    "$kind" "$size" "$p" "$b" "$(calc "$p / $b")" "$(calc "$s * 100")" "$w"
done
