#!/usr/bin/env bash
# The online session against the fake services program: one opening with a delay added to every
# opening step, ten concurrent callers (total against one opening, and how many WebSockets), and
# the CPU an idle session costs.
#
# Usage: bench/online.sh [--step-ms N] [--idle-seconds N]   (defaults 200 and 300)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=1 usage=bench/online.sh
args=("$@")
set --
. bench/common.sh

machine_line ""
"$fake_program" --no-ipv6 --ca-file "$work/ca.pem" --port-file "$work/ports.json" >/dev/null &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
http="http://127.0.0.1:$(sed -E 's/.*"http":([0-9]+).*/\1/' "$work/ports.json")"
build/bench/online_session_bench --fake "$http" "${args[@]}"
