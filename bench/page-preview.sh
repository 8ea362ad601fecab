#!/usr/bin/env bash
# The resource pack preview in headless Chromium on software WebGL (SwiftShader): the time to build
# the scene's meshes and the steady frames per second for a 32-pixel pack that redraws every block
# and item, against the same scene with the game's own 16-pixel look (relative figures: software
# rendering on a shared machine); the frames per second in low-spec mode; and the frames drawn over
# 2 s while the page is away. Builds the page first; prints the table.
#
# Usage: bench/page-preview.sh
set -euo pipefail
cd "$(dirname "$0")/../ui"

[ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null
node node_modules/vite/bin/vite.js build --logLevel error
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
NO_COLOR=1 node node_modules/vitest/vitest.mjs run --config vitest.perf.config.ts --reporter=dot e2e/packs-preview.perf.ts 2>&1 |
  grep -E "^(preview|look|game's|pack|ratio|low-spec|frames away) " || { echo "the measurement did not run" >&2; exit 1; }
