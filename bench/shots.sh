#!/usr/bin/env bash
# Screenshot thumbnails and the screenshot list.
# - thumbs: PNG screenshots of 1920×1080, 2560×1440 and 3840×2160 (8 each, noisy like a game
#   frame) turned into their thumbnails with an empty cache by build/bench/shots_bench, against
#   ImageMagick's `convert x.png -resize 360x` on the same files, one process per side and size;
# - memory: 16 different 4K screenshots asked for at once from 16 threads: the process's peak
#   resident memory, against one decoded 4K picture (3840 × 2160 × 3 bytes) for scale;
# - peak: one thumbnail of a PNG at the decoding limit (16384 × 8192 RGBA, 512 MiB decoded), plain
#   and interlaced: the process's peak resident memory above its resident memory before, against
#   the same thumbnail made from the whole decoded picture (goal: ≤ 150 MB above idle);
# - list: "shot_list" over 5,000 files (the window's thread runs it) against `find -printf`.
#
# Usage: bench/shots.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 usage=bench/shots.sh
. bench/common.sh
driver=build/bench/shots_bench
root=$work/root
shots=$root/game/zorv/screenshots
mkdir -p "$shots" "$root/game/screenshots"
# ImageMagick's own program, even where something else named convert comes first on the PATH.
convert() { /usr/bin/convert "$@"; }

machine_line ""
for size in 1920x1080 2560x1440 3840x2160; do
  convert -size "$size" plasma:fractal -seed "$seed" "$shots/base-$size.png"
  for i in $(seq 8); do cp "$shots/base-$size.png" "$shots/s$i-$size.png"; touch -d "@$((1700000000 + i))" "$shots/s$i-$size.png"; done
  rm "$shots/base-$size.png"
done

echo
for size in 1920x1080 2560x1440 3840x2160; do
  files=("$shots"/s*-"$size".png)
  run_project() { rm -rf "$work/data"; ZORV_DATA_ROOT=$work/data "$driver" thumbs "$root" "${files[@]}"; }
  run_convert() { for f in "${files[@]}"; do convert "$f" -resize 360x "$work/convert.png"; done; }
  run_project && run_convert  # warm the page cache and the programs
  project=() baseline=()
  for run in $(seq "$runs"); do
    project+=("$(time_of run_project)")
    baseline+=("$(time_of run_convert)")
  done
  p=$(median "${project[@]}") b=$(median "${baseline[@]}")
  printf 'thumbs %s ×%d: project %.3f s | convert -resize 360x %.3f s | ratio %.2f (target ≤ 1)\n' \
    "$size" "${#files[@]}" "$p" "$b" "$(calc "$p / $b")"
done

four_k=()
for i in $(seq 16); do cp "$shots/s1-3840x2160.png" "$shots/p$i.png"; touch -d "@$((1600000000 + i))" "$shots/p$i.png"; four_k+=("$shots/p$i.png"); done
rm -rf "$work/data"
peak=$(ZORV_DATA_ROOT=$work/data "$driver" parallel "$root" 16 "${four_k[@]}")
printf 'memory: 16 concurrent 4K thumbnails, peak RSS %d MiB (one decoded 4K picture: %d MiB; %d cores)\n' \
  "$((peak / 1024))" "$((3840 * 2160 * 3 / 1048576))" "$(nproc)"

for kind in plain adam7; do
  big=$work/big-$kind.png
  "$driver" make-big "$big" 16384 8192 "$kind"
  read -r idle peak < <("$driver" peak "$big")
  read -r whole_idle whole_peak < <("$driver" peak "$big" whole)
  printf 'peak: one thumbnail of 16384×8192 RGBA (%s, %d MiB file): %d MiB above idle (goal ≤ 143 MiB = 150 MB) | whole picture first: %d MiB above idle\n' \
    "$kind" "$(($(stat -c %s "$big") / 1048576))" "$(((peak - idle) / 1024))" "$(((whole_peak - whole_idle) / 1024))"
  rm -f "$big"
done

rm -f "$shots"/*.png
for i in $(seq 5000); do : > "$shots/$i.png"; done
run_list() { "$driver" list "$root"; }
run_find() { find "$shots" "$root/game/screenshots" -maxdepth 1 -type f -printf '%p %s %T@\n'; }
run_list >/dev/null && run_find >/dev/null
project=() baseline=() inside=()
for run in $(seq "$runs"); do
  project+=("$(time_of run_list)")
  baseline+=("$(time_of run_find)")
  inside+=("$(run_list | cut -d' ' -f2)")
done
p=$(median "${project[@]}") b=$(median "${baseline[@]}") i=$(median "${inside[@]}")
printf 'shot_list 5,000 files: project %.3f s (the listing inside: %.1f ms, goal < 30 ms) | find -printf %.3f s | ratio %.2f\n' \
  "$p" "$i" "$b" "$(calc "$p / $b")"
