#!/usr/bin/env bash
# Built-in cape pictures: 30 concurrent "cape_image" calls (whole process) against `unzip -p` of the
# same 30 entries, one after another, on a client jar of 6,000 entries (goal: ratio at most 1; the
# jar's index is read once per process and jar change, not once per picture).
#
# Usage: bench/capes.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7 usage=bench/capes.sh
. bench/common.sh
driver=build/bench/capes_bench

machine_line ""
game="$work/game"
jar="$game/minecraft/ZorvClient_special.jar"
mkdir -p "$game/minecraft"
python3 - "$jar" <<'PY'
import os, sys, zipfile
paths = ["minecon/2011", "minecon/2012", "minecon/2013", "minecon/2015", "minecon/2016", "flag/canada",
         "flag/france", "flag/germany", "flag/india", "flag/indonesia", "flag/italy", "flag/japan",
         "flag/korean", "flag/united-kingdom", "flag/united-states", "qelvo/miku"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for n in range(6000):
        z.writestr(f"net/minecraft/client/C{n:05}.class", os.urandom(64) + b"\0" * 2000)
    for p in paths:
        z.writestr(f"assets/minecraft/zorv/cosmetics/cape/{p}.png", b"\x89PNG\r\n\x1a\n" + os.urandom(3000))
PY
export ZORV_GAME_ROOT="$game" ZORV_DATA_ROOT="$work/data"
entries=()
for i in $(seq 0 29); do
  entries+=("assets/minecraft/zorv/cosmetics/cape/$(python3 -c "print(['minecon/2011','minecon/2012','minecon/2013','minecon/2015','minecon/2016','flag/canada','flag/france','flag/germany','flag/india','flag/indonesia','flag/italy','flag/japan','flag/korean','flag/united-kingdom','flag/united-states','qelvo/miku'][$i % 16])").png")
done
baseline() { for e in "${entries[@]}"; do unzip -p "$jar" "$e" >/dev/null; done; }
"$driver" "$game" 30 >/dev/null; baseline  # warm the cache for both
ours=() base=()
for _ in $(seq "$runs"); do
  ours+=("$(time_of "$driver" "$game" 30)")
  base+=("$(time_of baseline)")
done
o=$(median "${ours[@]}") b=$(median "${base[@]}")
echo "30 concurrent cape_image (built-in), 6,016-entry jar: $o s; unzip -p x30: $b s; ratio $(calc "$o / $b")"
row "cape_image x30 concurrent, built-ins" "$o s" "unzip -p x30 $b s" "$(calc "$o / $b")" "≤ 1"
