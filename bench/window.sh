#!/usr/bin/env bash
# The launcher's window against a bare GTK + WebKitGTK 4.1 window (build/bench/bare_window: a
# one-line page from an in-memory scheme, shown when its first load finishes), on a display and a
# session bus of the benchmark's own, in one run:
#   start-up  exec to the window mapped on the display (the release build; window_bench)
#   memory    resident memory of the whole process tree (the program and its web processes) 5 s
#             after the window showed, as the sum of RSS and of PSS
#   round trip  with the home page idle for 5 s: 1000 calls of a small synchronous command, one
#             after another, timed inside the page (the test build, driven by WebKit's WebDriver),
#             and as many fetches of a small embedded asset; the bare window's page times as many
#             POSTs to its own scheme, which answers each at once; the launcher's series is run
#             again with its page still, nothing drawing
# The runs of the two programs alternate; medians are printed, with the ratios launcher / bare.
#
# Usage: bench/window.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
# BENCH_ANIMATIONS=off runs both programs with the system's animations off (GTK's
# gtk-enable-animations, which the web view reports as reduced motion): the home page's scene and
# figure then draw their frames and sleep, so what the living picture costs shows by difference.
set -euo pipefail
cd "$(dirname "$0")/.."

# A private session bus for the whole run, as the test command has.
if [ -z "${ZORV_BENCH_BUS:-}" ]; then
  ZORV_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

runs=5 usage=bench/window.sh
. bench/common.sh
scripts/build release >/dev/null
launcher=build-release/src/zorv-launcher
test_launcher=build/src/zorv-launcher
bare=build/bench/bare_window
probe=build/bench/window_bench
count=1000

machine_line ""
window_session
calm=""
if [ "${BENCH_ANIMATIONS:-on}" = off ]; then
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-enable-animations=false\n' > "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  calm=", animations off"
fi

shown_launcher=() shown_bare=() rss_launcher=() rss_bare=() pss_launcher=() pss_bare=()
for run in $(seq "$runs"); do
  launcher_result=$("$probe" --title "Zorv Launcher" --settle 5 -- "$launcher")
  bare_result=$("$probe" --title "Bare Window" --settle 5 -- "$bare")
  shown_launcher+=("$(field shownSeconds "$launcher_result")") shown_bare+=("$(field shownSeconds "$bare_result")")
  rss_launcher+=("$(field rssKiB "$launcher_result")") rss_bare+=("$(field rssKiB "$bare_result")")
  pss_launcher+=("$(field pssKiB "$launcher_result")") pss_bare+=("$(field pssKiB "$bare_result")")
  printf 'run %d: shown after %.3f s / %.3f s; RSS %d / %d MiB; PSS %d / %d MiB (launcher / bare)\n' "$run" \
    "${shown_launcher[-1]}" "${shown_bare[-1]}" "$((rss_launcher[-1] / 1024))" "$((rss_bare[-1] / 1024))" \
    "$((pss_launcher[-1] / 1024))" "$((pss_bare[-1] / 1024))"
done
echo "last launcher tree: $(sed -E 's/.*"processes":(.*)\}$/\1/' <<<"$launcher_result")"
echo "last bare tree: $(sed -E 's/.*"processes":(.*)\}$/\1/' <<<"$bare_result")"

# The round trip needs a test build (WebDriver drives only those); one long series each.
roundtrip=$(build/bench/roundtrip_bench --driver "$(command -v WebKitWebDriver)" --launcher "$test_launcher" \
  --count $count --idle 5000)
bare_trips=$("$bare" --fetch $count --idle 5000)
# The same page with the preview switch "still": no WebGL frame is drawn (the scene, its light rays
# and the figure draw once and stop), so what the living picture's frames cost shows by difference.
still_trip=$(ZORV_TEST_WINDOW_URL="index.html?still" build/bench/roundtrip_bench --driver "$(command -v WebKitWebDriver)" \
  --launcher "$test_launcher" --count $count --idle 5000)
commands=$(array commands "$roundtrip") assets=$(array assets "$roundtrip") trips=$(array roundTrips "$bare_trips")
still_commands=$(array commands "$still_trip") still_assets=$(array assets "$still_trip")

shown_l=$(median "${shown_launcher[@]}") shown_b=$(median "${shown_bare[@]}")
rss_l=$(median "${rss_launcher[@]}") rss_b=$(median "${rss_bare[@]}")
pss_l=$(median "${pss_launcher[@]}") pss_b=$(median "${pss_bare[@]}")
p99_c=$(percentile 99 "$commands") p99_a=$(percentile 99 "$assets") p99_b=$(percentile 99 "$trips")
echo
printf 'median of %d runs, launcher / bare window:\n' "$runs"
printf 'exec → window shown: %.3f s / %.3f s, ratio %.2f\n' "$shown_l" "$shown_b" "$(calc "$shown_l / $shown_b")"
printf 'memory 5 s after:    RSS %.0f / %.0f MiB, ratio %.2f; PSS %.0f / %.0f MiB, ratio %.2f\n' \
  "$(calc "$rss_l / 1024")" "$(calc "$rss_b / 1024")" "$(calc "$rss_l / $rss_b")" \
  "$(calc "$pss_l / 1024")" "$(calc "$pss_b / 1024")" "$(calc "$pss_l / $pss_b")"
printf 'round trips of %d, p50 / p99 / max in ms: command %.2f / %.2f / %.2f; asset %.2f / %.2f / %.2f; bare scheme %.2f / %.2f / %.2f\n' \
  "$count" "$(percentile 50 "$commands")" "$p99_c" "$(percentile 100 "$commands")" \
  "$(percentile 50 "$assets")" "$p99_a" "$(percentile 100 "$assets")" \
  "$(percentile 50 "$trips")" "$p99_b" "$(percentile 100 "$trips")"
printf 'the page still, p50 / p99 / max in ms: command %.2f / %.2f / %.2f; asset %.2f / %.2f / %.2f\n' \
  "$(percentile 50 "$still_commands")" "$(percentile 99 "$still_commands")" "$(percentile 100 "$still_commands")" \
  "$(percentile 50 "$still_assets")" "$(percentile 99 "$still_assets")" "$(percentile 100 "$still_assets")"
printf 'calls over 20 ms: command %d, asset %d, bare %d (of %d each)\n' \
  "$(tr ',' '\n' <<<"${commands:1:-1}" | awk '$1 > 20' | wc -l)" "$(tr ',' '\n' <<<"${assets:1:-1}" | awk '$1 > 20' | wc -l)" \
  "$(tr ',' '\n' <<<"${trips:1:-1}" | awk '$1 > 20' | wc -l)" "$count"
row "exec → window shown (release$calm)" "$(printf '%.3f s' "$shown_l")" "$(printf 'bare window %.3f s' "$shown_b")" \
  "$(printf '%.2f' "$(calc "$shown_l / $shown_b")")" "≤ 1.2"
row "resident memory 5 s after the window shows (process tree, RSS$calm)" "$(printf '%.0f MiB' "$(calc "$rss_l / 1024")")" \
  "$(printf 'bare window %.0f MiB' "$(calc "$rss_b / 1024")")" "$(printf '%.2f' "$(calc "$rss_l / $rss_b")")" "≤ 1.2"
row "command round trip, p99, home page idle$calm" "$(printf '%.2f ms' "$p99_c")" \
  "$(printf 'bare scheme fetch p99 %.2f ms' "$p99_b")" "$(printf '%.1f' "$(calc "$p99_c / $p99_b")")" "p99 ≤ 5 ms"
p99_s=$(percentile 99 "$still_commands")
row "the same, the page still (no WebGL frames drawn)$calm" "$(printf '%.2f ms' "$p99_s")" \
  "$(printf 'bare scheme fetch p99 %.2f ms' "$p99_b")" "$(printf '%.1f' "$(calc "$p99_s / $p99_b")")" ""
