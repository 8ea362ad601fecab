#!/usr/bin/env bash
# The launch's pages in headless Chromium under load, each beside the same page receiving nothing:
#   logs   the logs page receiving 10,000 lines a second for 10 s, then 100,000 lines at full
#          speed: frames per second, frame gaps, renders of the log, the lines kept and the rows
#          in the document, and the JS heap before and after (garbage collected)
#   dock   the home page's dock receiving a download record every 60 ms for 5 s
# Builds the page first; prints the tables.
#
# Usage: bench/page-launch.sh
set -euo pipefail
cd "$(dirname "$0")/../ui"

[ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null
node node_modules/vite/bin/vite.js build --logLevel error
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
NO_COLOR=1 node node_modules/vitest/vitest.mjs run --config vitest.perf.config.ts --reporter=dot 2>&1 |
  grep -E '^(logs page|home page|baseline|10,000|100,000|a download|ratio|after the flood)' || { echo "the measurement did not run" >&2; exit 1; }
