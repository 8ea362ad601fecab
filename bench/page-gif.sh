#!/usr/bin/env bash
# The animated cape conversion in headless Chromium on the worst GIFs the limits allow (noise in
# 256 colours: 512 × 256 with 16 frames, 64 × 32 with 64 frames), against the browser's own
# ImageDecoder decoding every frame of the same file: the median of 5 runs each, and the growth of
# the renderer processes' resident memory at its peak during the runs. Builds the page first.
#
# Usage: bench/page-gif.sh
set -euo pipefail
cd "$(dirname "$0")/../ui"

[ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null
node node_modules/vite/bin/vite.js build --logLevel error
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
NO_COLOR=1 node node_modules/vitest/vitest.mjs run --config vitest.perf.config.ts --reporter=dot e2e/wardrobe-gif.perf.ts 2>&1 |
  grep -E '^gif ' || { echo "the measurement did not run" >&2; exit 1; }
