#!/usr/bin/env bash
# What the page costs while the player only looks at it: the real launcher (the test build, driven
# by WebKit's WebDriver) in its default window (1500 × 900) on a display and a session bus of the
# benchmark's own, one launcher at a time, in these states:
#   guide     first start: no account, the first-run guide open
#   home      the guide done, an offline account added, the home page left alone
#   low-spec  the same with the low-spec setting on
#   wardrobe  the wardrobe open
#   packs     the resource packs page with its 3D preview
# For each, after it settled (--settle, default 20 s): processor time of the whole process tree over
# --window seconds (default 15) in cores, the animation frames the page itself asked for, the frames
# each renderer drew, the command round trip's p50 / p99, and on the home states a page change
# through the sidebar (frames in its first 700 ms, when the highlight last moved), and whether the
# low-spec suggestion showed in the page's first minute (each state starts with empty web storage, as
# a first start). Prints the GL renderer WebKit used and the load average, and the table for
# bench/README.md.
#
# Usage: bench/idle.sh [--runs N] [--settle S] [--window S] [--states "home low-spec ..."] [--probe SCRIPT] [--shot PNG]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${ZORV_BENCH_BUS:-}" ]; then
  ZORV_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

settle=20 window=15 states="guide home low-spec wardrobe packs" probe_script="" shot="" args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --settle) settle=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --states) states=$2; shift 2 ;;
    --probe) probe_script=$2; shift 2 ;;
    --shot) shot=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
runs=1 usage="bench/idle.sh [--settle S] [--window S] [--states LIST] [--probe SCRIPT] [--shot PNG]"
set -- "${args[@]+"${args[@]}"}"
. bench/common.sh
probe=build/bench/idle_bench
# BENCH_LAUNCHER measures another test build of the launcher (another worktree, for a before and after).
launcher=${BENCH_LAUNCHER:-build/src/zorv-launcher}

machine_line ""
window_session
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# Setup scripts, run once the stage is ready.
add_account="await window.__zorvShell.invoke('add_offline_account', {name: 'Bench'}).catch(() => null);"
open_wardrobe="document.getElementById('wardrobeEntry')?.click();"
open_packs="document.querySelector('.side .item[data-go=\"packs\"]')?.click();"

measure() {  # state config setup move
  local state=$1 config=$2 setup=$3 move=$4
  mkdir -p "$ZORV_DATA_ROOT/config"
  echo "$config" > "$ZORV_DATA_ROOT/config/Config.json"
  rm -rf "$ZORV_DATA_ROOT/webview"
  local options=(--driver "$(command -v WebKitWebDriver)" --launcher "$launcher" --settle "$settle" --window "$window")
  [ -n "$setup" ] && options+=(--setup "return (async () => { $setup return true; })();")
  [ -n "$move" ] && options+=(--move "$move")
  [ -n "$probe_script" ] && options+=(--probe "$probe_script")
  [ -n "$shot" ] && options+=(--shot "${shot%.png}-$state.png")
  "$probe" "${options[@]}"
}

declare -A result load
for run in $(seq "$runs"); do
  for state in $states; do
    case "$state" in
      guide) out=$(measure guide '{}' "" "") ;;
      home) out=$(measure home '{"welcomed":true}' "$add_account" about) ;;
      low-spec) out=$(measure low-spec '{"welcomed":true,"lowSpec":true}' "$add_account" about) ;;
      wardrobe) out=$(measure wardrobe '{"welcomed":true}' "$add_account $open_wardrobe" "") ;;
      packs) out=$(measure packs '{"welcomed":true}' "$add_account $open_packs" "") ;;
      *) echo "unknown state $state" >&2; exit 2 ;;
    esac
    result[$state]=$out
    load[$state]=$(cut -d' ' -f1 /proc/loadavg)
    echo "$state: $out" | cut -c1-2000
    echo "  load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
  done
done

echo
first=${result[$(cut -d' ' -f1 <<<"$states")]}
echo "GL renderer: $(sed -E 's/.*"renderer":"([^"]*)".*/\1/' <<<"$first") as WebGL names it;"\
     "the page's timed first scene frame found software GL: $(grep -o '"softwareGl":[a-z]*' <<<"$first" | cut -d: -f2)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| state | tree CPU (cores) | web process | page frames/s | scene / rays / figure / preview frames | CSS animations running | round trip p50 / p99 | page change: frames/s, highlight rests after (there / back) | low-spec suggestion | load after |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for state in $states; do
  out=${result[$state]}
  python3 - "$state" "$out" "$window" "${load[$state]}" <<'EOF'
import json, sys
state, out, window, load = sys.argv[1], json.loads(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
page = out["page"]
web = sum(p["cpuSeconds"] for p in out["processes"] if p["name"].startswith("WebKitWebProces")) / window
trips = sorted(out["trips"])
pct = lambda p: trips[max(0, min(len(trips) - 1, int((p * len(trips) + 99) / 100) - 1))]
drawn = " / ".join(str(int(page[k])) if page[k] >= 0 else "–" for k in ("scene", "rays", "figure", "preview"))
anims = ", ".join(page["animations"]) or "none"
moves = [m for m in (out.get("move"), out.get("moveBack")) if m]
change = " / ".join(f'{m["fps"]:.0f} fps, {m["restMs"]:.0f} ms' for m in moves) or "–"
seen = out.get("suggest") or {}
rate = f' ({seen["fps"]} fps)' if seen.get("fps") is not None else ""
suggest = (f'before ready ({seen["readySeconds"]:.0f} s)' if seen.get("before") else f'at {seen["atSeconds"]:.0f} s{rate}') if seen.get("showed") else "no"
focus = "" if page["focused"] else " (unfocused)"
print(f'| {state}{focus} | {out["cpuCores"]:.2f} | {web:.2f} | {page["fps"]:.1f} | {drawn} | {anims} | {pct(50):.1f} / {pct(99):.1f} ms | {change} | {suggest} | {load} |')
EOF
done
