#!/usr/bin/env bash
# The community client's JSON answer rule on answers of just under 2 MiB (a configs-library page
# of long items), whole process against whole process: community_bench reading 20 files through
# the size cap, the strict parse and the object test, against `jq .` over the same 20 files.
# Not a hot path: a sanity bound.
#
# Usage: bench/community.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=11 usage=bench/community.sh
. bench/common.sh
driver=build/bench/community_bench

machine_line ""
for i in $(seq 20); do
  awk -v seed="$i" 'BEGIN {
    printf "{\"items\":["
    for (n = 0; n < 3400; n++) {
      if (n) printf ","
      printf "{\"id\":\"%08x-0000-4000-8000-%012d\",\"title\":\"Config %d \\u00e9\\u65e5\",\"likes\":%d,\"score\":%d.%d,", n * 7919 + seed, n, n, n % 97, n, seed
      printf "\"tags\":[\"bedwars\",\"duels\",null,true],\"description\":\"%s\"}", sprintf("%0400d", n)
    }
    printf "],\"totalPages\":3}\n"
  }' > "$work/answer$i.json"
done
bytes=$(stat -c %s "$work/answer1.json")
[ "$bytes" -le 2097152 ] || { echo "sample over 2 MiB: $bytes" >&2; exit 1; }
[ "$("$driver" "$work"/answer*.json)" = 20 ] || { echo "the driver refused a sample" >&2; exit 1; }

project() { "$driver" "$work"/answer*.json; }
baseline() { jq . "$work"/answer*.json; }

p=() b=()
for _ in $(seq "$runs"); do
  p+=("$(time_of project)")
  b+=("$(time_of baseline)")
done
pm=$(median "${p[@]}") bm=$(median "${b[@]}")
printf 'JSON answers, 20 x %d bytes, median of %d runs: project %.4f s | jq . %.4f s | ratio %.2f\n' \
  "$bytes" "$runs" "$pm" "$bm" "$(calc "$pm / $bm")"
