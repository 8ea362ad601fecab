#!/usr/bin/env bash
# The player figure in headless Chromium on software WebGL (SwiftShader): the frames it draws a
# second while settled at home, while walking at home and in the wardrobe, beside the browser's own
# animation frames in the same page; the frames drawn over 2 s while the document is hidden; and the
# JS heap and the resident memory of the renderer and GPU processes after 1, 10 and 20 wardrobe
# visits, against the same page without the figure (the noavatar switch) making the same visits.
# Builds the page first; prints the table.
#
# Usage: bench/page-figure.sh
set -euo pipefail
cd "$(dirname "$0")/../ui"

[ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null
node node_modules/vite/bin/vite.js build --logLevel error
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
NO_COLOR=1 node node_modules/vitest/vitest.mjs run --config vitest.perf.config.ts --reporter=dot e2e/figure.perf.ts 2>&1 |
  grep -E '^figure ' || { echo "the measurement did not run" >&2; exit 1; }
