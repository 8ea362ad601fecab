#!/usr/bin/env bash
# The home page's stage in the real window (the release build), on a display and a session bus of
# the benchmark's own, in one run:
#   idle CPU     processor time (user + system) of the whole process tree over 15 s with the home
#                page left alone, from 45 s after the window showed, against the bare window
#                (build/bench/bare_window: an empty page) measured the same way; the launcher as it
#                starts for a player, with the system's animations off (GTK's gtk-enable-animations,
#                which the web view reports as reduced motion), and with the low-spec setting
#   first paint  exec → window mapped (the test build, its fallback show pushed out) with the community site's scene feed (zorv-fake-services,
#                module "scene") answering at once and answering after 5 s
# The programs' runs alternate; medians are printed, with the ratios.
#
# Usage: bench/home.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

# A private session bus for the whole run, as the test command has.
if [ -z "${ZORV_BENCH_BUS:-}" ]; then
  ZORV_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

runs=3 usage=bench/home.sh
. bench/common.sh
scripts/build release >/dev/null
launcher=build-release/src/zorv-launcher
# The test build lets the first paint alone show the window (the back end's own show after 5 s is
# pushed out), so a held first paint cannot hide behind it.
test_launcher=build/src/zorv-launcher
bare=build/bench/bare_window
probe=build/bench/window_bench
settle=45 window=15

machine_line ""
window_session
# The same session with the system's animations off.
reduced_config="$work/config-reduced"
mkdir -p "$reduced_config/gtk-3.0"
printf '[Settings]\ngtk-enable-animations=false\n' > "$reduced_config/gtk-3.0/settings.ini"

# The community site's scene: a feed whose delay each run sets, and the built-in photo as its photo.
"$fake_program" --no-https --no-ipv6 --modules scene --port-file "$work/ports.json" >/dev/null &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
origin="http://127.0.0.1:$(field http "$(cat "$work/ports.json")")"
curl -sS -X POST "$origin/_control/scene/photo" -H 'Content-Type: image/jpeg' \
  --data-binary @ui/src/widgets/assets/home-photo.jpg >/dev/null
scene_feed() {
  curl -sS -X POST "$origin/_control/scene" -d "{\"status\":200,\"delayMs\":$1,\"feed\":{\"scene\":{\"id\":\"bench\",
    \"revision\":1,\"endsAt\":null,\"footX\":0.7,\"footY\":0.8,\"action\":\"wave\",\"caption\":\"Bench\",
    \"photoType\":\"image/jpeg\"}}}" >/dev/null
}
# Scene feed requests the fake has answered so far.
feed_requests() { curl -sS "$origin/_control/log" | { grep -o '"path":"/api/v1/launcher/scene"' || true; } | wc -l; }

cpu_of() { "$probe" --title "$1" --settle "$settle" --cpu "$window" -- "${@:2}"; }
share() { field cpuShare "$1"; }
percent() { calc "$1 * 100"; }

# Idle CPU: the bare window, then the launcher three ways, in turn.
cpu_bare=() cpu_home=() cpu_reduced=() cpu_low=()
for run in $(seq "$runs"); do
  bare_result=$(cpu_of "Bare Window" "$bare")
  launcher_settings ""
  home_result=$(cpu_of "Zorv Launcher" "$launcher")
  reduced_result=$(XDG_CONFIG_HOME=$reduced_config cpu_of "Zorv Launcher" "$launcher")
  launcher_settings '"lowSpec":true'
  low_result=$(cpu_of "Zorv Launcher" "$launcher")
  cpu_bare+=("$(share "$bare_result")") cpu_home+=("$(share "$home_result")")
  cpu_reduced+=("$(share "$reduced_result")") cpu_low+=("$(share "$low_result")")
  printf 'run %d: CPU %.1f %% bare; launcher %.1f %% as started, %.1f %% animations off, %.1f %% low-spec\n' "$run" \
    "$(percent "${cpu_bare[-1]}")" "$(percent "${cpu_home[-1]}")" "$(percent "${cpu_reduced[-1]}")" "$(percent "${cpu_low[-1]}")"
done
launcher_settings ""
per_process() { grep -o '"cpuSeconds":[0-9.e+-]*,"name":"[^"]*"' <<<"$1" | sed -E 's/"cpuSeconds":([^,]*),"name":"([^"]*)"/\2 \1 s/' | paste -sd ';' || true; }
echo "last trees, CPU seconds over ${window} s: bare: $(per_process "$bare_result")"
echo "  as started: $(per_process "$home_result")"
echo "  animations off: $(per_process "$reduced_result")"
echo "  low-spec: $(per_process "$low_result")"

# First paint with the scene feed prompt and slow; each run starts without a cached scene.
export ZORV_WEB_API_URL="$origin/api/v1"
paint_prompt=() paint_slow=()
for run in $(seq "$runs"); do
  for delay in 0 5000; do
    scene_feed "$delay"
    rm -rf "$ZORV_DATA_ROOT/cache/scene"
    asked=$(feed_requests)
    result=$(ZORV_TEST_SHOW_FALLBACK_MS=60000 "$probe" --title "Zorv Launcher" --settle 6 -- "$test_launcher")
    [ "$(feed_requests)" -gt "$asked" ] || { echo "the launcher never asked for the scene" >&2; exit 1; }
    if [ "$delay" = 0 ]; then paint_prompt+=("$(field shownSeconds "$result")"); else paint_slow+=("$(field shownSeconds "$result")"); fi
  done
  printf 'run %d: window shown after %.3f s with the feed at once, %.3f s with it 5 s late\n' "$run" "${paint_prompt[-1]}" "${paint_slow[-1]}"
done

bare_m=$(median "${cpu_bare[@]}") home_m=$(median "${cpu_home[@]}")
reduced_m=$(median "${cpu_reduced[@]}") low_m=$(median "${cpu_low[@]}")
prompt_m=$(median "${paint_prompt[@]}") slow_m=$(median "${paint_slow[@]}")
echo
printf 'median of %d runs:\n' "$runs"
printf 'idle CPU on the home page (share of one core): bare %.2f %%; launcher %.2f %% (ratio %.1f), animations off %.2f %% (%.2f), low-spec %.2f %% (%.2f)\n' \
  "$(percent "$bare_m")" "$(percent "$home_m")" "$(calc "$home_m / $bare_m")" \
  "$(percent "$reduced_m")" "$(calc "$reduced_m / $bare_m")" "$(percent "$low_m")" "$(calc "$low_m / $bare_m")"
printf 'exec → window shown: %.3f s with the scene feed 5 s late, %.3f s at once, ratio %.2f\n' \
  "$slow_m" "$prompt_m" "$(calc "$slow_m / $prompt_m")"
row "idle CPU, home page, animations off (process tree)" "$(printf '%.2f %%' "$(percent "$reduced_m")")" \
  "$(printf 'bare window %.2f %%' "$(percent "$bare_m")")" "$(printf '%.2f' "$(calc "$reduced_m / $bare_m")")" "≤ 1.2"
row "idle CPU, home page, as started (process tree)" "$(printf '%.2f %%' "$(percent "$home_m")")" \
  "$(printf 'bare window %.2f %%' "$(percent "$bare_m")")" "$(printf '%.1f' "$(calc "$home_m / $bare_m")")" "≤ 1.2"
row "exec → window shown, scene feed 5 s late" "$(printf '%.3f s' "$slow_m")" \
  "$(printf 'feed at once %.3f s' "$prompt_m")" "$(printf '%.2f' "$(calc "$slow_m / $prompt_m")")" "≈ 1"
