#!/usr/bin/env bash
# The six requests of one Microsoft sign-in renewal (token grant, Xbox Live, XSTS, sign-in with
# Xbox, entitlements, profile) against the fake services over loopback TLS, each run a whole
# process: build/bench/signin_bench (the launcher's chain on its one client) against curl running
# the same six requests, byte for byte, in one process with "next" between them. Prints both
# medians and their ratio.
#
# Usage: bench/signin.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20 usage=bench/signin.sh
. bench/common.sh
driver=build/bench/signin_bench

machine_line ""
"$fake_program" --no-ipv6 --modules signin --ca-file "$work/ca.pem" --port-file "$work/ports.json" >/dev/null &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
http="http://127.0.0.1:$(sed -E 's/.*"http":([0-9]+).*/\1/' "$work/ports.json")"
origin="https://127.0.0.1:$(sed -E 's/.*"https":([0-9]+).*/\1/' "$work/ports.json")"
curl -sS -X POST "$http/_control/signin" -d '{"acceptRefreshToken":"bench-refresh","withSkin":false}' >/dev/null

"$driver" --origin "$origin" --ca "$work/ca.pem" --refresh bench-refresh --write-curl "$work/chain.curl" >/dev/null
curl -K "$work/chain.curl"  # the config works before it is timed

project_times=() baseline_times=()
for run in $(seq "$runs"); do
  start=$(now)
  "$driver" --origin "$origin" --ca "$work/ca.pem" --refresh bench-refresh >/dev/null
  project_times+=("$(calc "$(now) - $start")")
  start=$(now)
  curl -K "$work/chain.curl"
  baseline_times+=("$(calc "$(now) - $start")")
done

project=$(median "${project_times[@]}")
baseline=$(median "${baseline_times[@]}")
printf 'median of %d: project %.1f ms, curl --next %.1f ms\n' "$runs" "$(calc "$project * 1000")" "$(calc "$baseline * 1000")"
printf 'ratio project / baseline: %.2f (below 1 is faster than the baseline)\n' "$(calc "$project / $baseline")"
