#!/usr/bin/env bash
# The resource pack list and the pack install, whole process against whole process:
# - list: "pack_list"'s work over 300 ZIP packs (1 to 200 MB each at scale 1, a blob plus 2,000
#   small entries) and 20 folder packs (2,000 files each), against `unzip -p` of pack.mcmeta and
#   pack.png for every ZIP plus `du -sb` on every folder (goal: ratio at most 1);
# - install: a 1 GiB (at scale 1) resource pack ZIP streamed in and installed, its peak resident
#   memory against the body's size (goal: at most about 1.2), and its time against `cp`.
#
# Usage: bench/packs.sh [--scale S] [--runs N]   (scale 1 needs about 31 GB of space for the packs)
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 usage=bench/packs.sh
. bench/common.sh
driver=build/bench/packs_bench

machine_line ", scale $scale"
game="$work/game"
mkdir -p "$game/resourcepacks"
echo "generating 300 ZIP packs and 20 folder packs..."
python3 - "$game/resourcepacks" "$scale" <<'PY'
import os, sys, zipfile
folder, scale = sys.argv[1], float(sys.argv[2])
icon = os.urandom(65536)
for i in range(300):
    size = max(1, int((1 + (i * 37) % 200) * scale * 1048576))
    with zipfile.ZipFile(os.path.join(folder, f"pack{i:03}.zip"), "w", zipfile.ZIP_STORED) as z:
        z.writestr("pack.mcmeta", '{"pack":{"pack_format":1,"description":"Pack %d"}}' % i)
        z.writestr("pack.png", icon)
        for n in range(2000):
            z.writestr(f"assets/minecraft/textures/blocks/b{n}.png", b"x" * 64)
        with z.open("assets/blob.bin", "w", force_zip64=True) as blob:
            left = size
            chunk = os.urandom(1 << 20)
            while left > 0:
                blob.write(chunk[: min(left, len(chunk))])
                left -= len(chunk)
for i in range(20):
    root = os.path.join(folder, f"folder{i:02}")
    os.makedirs(os.path.join(root, "assets"), exist_ok=True)
    with open(os.path.join(root, "pack.mcmeta"), "w") as f:
        f.write('{"pack":{"pack_format":1,"description":"Folder"}}')
    with open(os.path.join(root, "pack.png"), "wb") as f:
        f.write(icon)
    for n in range(2000):
        with open(os.path.join(root, "assets", f"f{n}.png"), "wb") as f:
            f.write(b"y" * 100)
PY

baseline_list() {
  for z in "$game"/resourcepacks/*.zip; do unzip -p "$z" pack.mcmeta pack.png >/dev/null; done
  du -sb "$game"/resourcepacks/folder* >/dev/null
}
"$driver" list "$game" >/dev/null; baseline_list  # warm the cache for both
ours=() base=()
for _ in $(seq "$runs"); do
  ours+=("$(time_of "$driver" list "$game")")
  base+=("$(time_of baseline_list)")
done
o=$(median "${ours[@]}") b=$(median "${base[@]}")
echo "pack_list, 300 ZIPs + 20 folders: $o s; unzip -p + du -sb: $b s; ratio $(calc "$o / $b")"
row "pack_list, 300 ZIP + 20 folder packs" "$o s" "unzip -p + du -sb $b s" "$(calc "$o / $b")" "≤ 1"
rm -rf "$game/resourcepacks"

echo "generating the install body..."
python3 - "$work/drop.zip" "$scale" <<'PY'
import os, sys, zipfile
path, scale = sys.argv[1], float(sys.argv[2])
size = int(1073741824 * scale) - 4096
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    z.writestr("pack.mcmeta", '{"pack":{"pack_format":1,"description":"Drop"}}')
    with z.open("assets/blob.bin", "w", force_zip64=True) as blob:
        chunk = os.urandom(1 << 20)
        left = size
        while left > 0:
            blob.write(chunk[: min(left, len(chunk))])
            left -= len(chunk)
PY
body=$(stat -c %s "$work/drop.zip")
times=() rss=()
for n in $(seq "$runs"); do
  rm -rf "$game"
  mkdir -p "$game"
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/rss" "$driver" install "$game" "$work/drop.zip" "Drop.zip" >/dev/null
  end=$EPOCHREALTIME
  times+=("$(calc "$end - $start")")
  rss+=("$(cat "$work/rss")")
done
copies=()
for _ in $(seq "$runs"); do
  rm -f "$work/copy.zip"
  copies+=("$(time_of sh -c "cp '$work/drop.zip' '$work/copy.zip' && sync '$work/copy.zip'")")
done
t=$(median "${times[@]}") c=$(median "${copies[@]}") m=$(median "${rss[@]}")
echo "install_pack of $body bytes: $t s (cp + sync $c s); peak RSS $m KiB = $(calc "$m * 1024 / $body") of the body"
row "install_pack, $body-byte ZIP" "$t s, RSS $m KiB" "cp + sync $c s" "$(calc "$t / $c")" "RSS ≤ 1.2× body"
