#!/usr/bin/env bash
# The music library and its covers.
# - list cold: "music_list" over 500 songs (mp3, ogg and wav, their durations read from the files)
#   by build/bench/music_bench in a new process, against a loop of `ffprobe -show_entries
#   format=duration` over the same files;
# - list warm: the same listing again inside the process (durations from the cache), against a
#   listing of the same folder that only reads each entry's metadata, in the same process;
# - covers: songs with an embedded 1000×1000 JPEG and a 3000×3000 PNG turned into covers with an
#   empty cache, against `ffmpeg -i picture -vf scale=256:256:force_original_aspect_ratio=decrease
#   -q:v 4` on the same pictures, one process per side.
#
# Usage: bench/music.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 usage=bench/music.sh
. bench/common.sh
driver=build/bench/music_bench
fixtures=tests/fixtures/music
root=$work/root
music=$root/game/zorv/music
mkdir -p "$music"
quiet_ffmpeg() { ffmpeg -nostdin -loglevel error -y "$@"; }

machine_line ""
for i in $(seq 500); do
  case $((i % 3)) in 0) ext=mp3 ;; 1) ext=ogg ;; *) ext=wav ;; esac
  cp "$fixtures/tiny.$ext" "$music/song $i.$ext"
done

run_list() { "$driver" list "$root"; }
run_ffprobe() { for f in "$music"/*; do ffprobe -v error -show_entries format=duration -of csv=p=0 "$f"; done; }
run_list >/dev/null  # the page cache; ffprobe's own start dominates its side
project=() baseline=()
for run in $(seq "$runs"); do
  project+=("$(time_of run_list)")
  baseline+=("$(time_of run_ffprobe)")
done
p=$(median "${project[@]}") b=$(median "${baseline[@]}")
printf 'music_list 500 songs, cold: project %.3f s | ffprobe loop %.3f s | ratio %.3f\n' "$p" "$b" "$(calc "$p / $b")"
read -r warm stats _ < <("$driver" warm "$root" 21)
printf 'music_list 500 songs, warm: %.2f ms | stat-only listing %.2f ms | ratio %.2f (goal ≤ 2)\n' \
  "$warm" "$stats" "$(calc "$warm / $stats")"

rm -f "$music"/*
quiet_ffmpeg -f lavfi -i "testsrc2=size=1000x1000" -frames:v 1 -q:v 3 "$work/square.jpg"
quiet_ffmpeg -f lavfi -i "testsrc2=size=3000x3000" -frames:v 1 "$work/large.png"
for picture in square.jpg large.png; do
  songs=()
  for i in $(seq 8); do
    song="$music/${picture%.*} $i.mp3"
    quiet_ffmpeg -i "$fixtures/tiny.mp3" -i "$work/$picture" -map 0 -map 1 -c copy -id3v2_version 3 \
      -metadata:s:v comment="Cover (front)" "$song"
    touch -d "@$((1700000000 + i))" "$song"
    songs+=("$song")
  done
  run_covers() { rm -rf "$work/data"; ZORV_DATA_ROOT=$work/data "$driver" covers "$root" "${songs[@]}"; }
  run_scale() {
    for _ in "${songs[@]}"; do
      quiet_ffmpeg -i "$work/$picture" -vf scale=256:256:force_original_aspect_ratio=decrease -q:v 4 "$work/scaled.jpg"
    done
  }
  run_covers && run_scale
  project=() baseline=()
  for run in $(seq "$runs"); do
    project+=("$(time_of run_covers)")
    baseline+=("$(time_of run_scale)")
  done
  p=$(median "${project[@]}") b=$(median "${baseline[@]}")
  printf 'covers %s ×%d: project %.3f s | ffmpeg -vf scale %.3f s | ratio %.2f (target ≤ 1)\n' \
    "$picture" "${#songs[@]}" "$p" "$b" "$(calc "$p / $b")"
done
