# Shared by the benchmark scripts: their options, the test build, a working folder, the local fake
# mirror and timing helpers. Sourced after `cd` to the project; `usage` and `runs` are set by the caller.

# Numbers with a decimal point whatever the user's locale, for the clock and awk alike.
export LC_ALL=C
scale=1 seed=7 quick=0
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --quick) quick=1; shift ;;  # only what the summary table needs
    *) echo "usage: $usage [--scale S] [--seed N] [--runs N] [--quick]" >&2; exit 2 ;;
  esac
done

# BENCH_BUILT=1: the build is up to date already (built target by target, without the whole test build).
[ -n "${BENCH_BUILT:-}" ] || scripts/build test >/dev/null
fake_program=build/tests/fakes/zorv-fake-services

work=${BENCH_DIR:-$(mktemp -d /dev/shm/zorv-bench-XXXXXX)}
mkdir -p "$work"
fake_pid=
cleanup() {
  if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  [ -z "${BENCH_DIR:-}" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

machine_line() {
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
       "sha_ni $(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no), data on $(df -T "$work" | awk 'NR==2 {print $2}')$1"
}

# Generates the realistic release into $work/release and sets files and bytes; extra gen options follow.
generate_release() {
  echo "generating the release (scale $scale, seed $seed)..."
  "$fake_program" gen --out "$work/release" --profile realistic --seed "$seed" --scale "$scale" "$@" \
    > "$work/release.json"
  files=$(sed -E 's/.*"files":([0-9]+).*/\1/' "$work/release.json")
  bytes=$(sed -E 's/.*"bytes":([0-9]+).*/\1/' "$work/release.json")
}

# Starts the fake mirror serving $work/release as the stable channel; sets origin and points the
# launcher's manifest address at it.
serve_release() {
  "$fake_program" --no-https --no-ipv6 --modules game --port-file "$work/ports.json" >/dev/null &
  fake_pid=$!
  for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
  origin="http://127.0.0.1:$(sed -E 's/.*"http":([0-9]+).*/\1/' "$work/ports.json")"
  curl -sS -X POST "$origin/_control/game/load" -d "{\"name\":\"bench\",\"dir\":\"$work/release\"}" >/dev/null
  curl -sS -X POST "$origin/_control/game/select" -d '{"stable":"bench"}' >/dev/null
  export ZORV_GAME_MANIFEST_URL="$origin/game/linux-x64/stable-runtime/manifest.json"
}

calc() { awk "BEGIN { print $1 }"; }
# The wall clock in seconds, read by the shell itself.
now() { printf '%s\n' "$EPOCHREALTIME"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Wall seconds of a command run as its own process(es), output dropped. The shell reads the clock
# itself, so no clock process is counted, on either side of a comparison.
time_of() { time_into /dev/null "$@"; }

# Times the functions project and baseline $runs times, alternating, and sets p and b to the medians.
project_against_baseline() {
  local p_runs=() b_runs=()
  for _ in $(seq "$runs"); do
    p_runs+=("$(time_of project)")
    b_runs+=("$(time_of baseline)")
  done
  p=$(median "${p_runs[@]}") b=$(median "${b_runs[@]}")
}
# The same, keeping the command's output in FILE.
time_into() {
  local out=$1
  shift
  local start=$EPOCHREALTIME
  "$@" >"$out"
  local end=$EPOCHREALTIME
  calc "$end - $start"
}
# The nearest-rank percentile P (0..100) of the numbers in a JSON array text such as "[1.5,2,0.7]".
percentile() {
  tr -d '[] ' <<<"$2" | tr ',' '\n' | sort -g |
    awk -v p="$1" '{a[NR]=$1} END {r=int((p*NR+99)/100); if (r<1) r=1; print a[r]}'
}
# One row of the summary table that bench/run.sh prints: measure, project, baseline, ratio, goal.
row() { printf 'ROW|%s|%s|%s|%s|%s\n' "$@"; }

# For the window benchmarks: a home, data root and game folder of the run's own, a returning
# player's settings (the first-run guide done; extra Config.json members as JSON text in $1, e.g.
# '"lowSpec":true'), every outside address a closed local port, and a display of its own (Xvfb
# 1920 x 1080) as DISPLAY. Call it from a script already inside its own session bus.
window_session() {
  export HOME="$work/home" XDG_DATA_HOME="$work/xdg-data" XDG_CACHE_HOME="$work/cache"
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  export ZORV_DATA_ROOT="$work/data" ZORV_GAME_ROOT="$work/game" ZORV_NO_KEYRING=1 NO_AT_BRIDGE=1 WEBKIT_A11Y_BUS_ADDRESS=
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$ZORV_DATA_ROOT" "$ZORV_GAME_ROOT"
  chmod 700 "$XDG_RUNTIME_DIR"
  launcher_settings "${1:-}"
  # Nothing leaves the machine: every outside service the page may ask about is a closed local port.
  for name in UPDATE CHANGELOG ONLINE WEB_API SITE JOIN TEXTURE GAME_MANIFEST; do
    export "ZORV_${name}_URL=http://127.0.0.1:9"
  done

  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; cleanup' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
}

# Rewrites the launcher's Config.json: the first-run guide done, plus the members given as JSON text.
launcher_settings() {
  mkdir -p "$ZORV_DATA_ROOT/config"
  echo "{\"welcomed\":true${1:+,$1}}" > "$ZORV_DATA_ROOT/config/Config.json"
}

# A number member and an array member of a one-line JSON text.
field() { sed -E "s/.*\"$1\":([0-9.e+-]+).*/\\1/" <<<"$2"; }
array() { sed -E "s/.*\"$1\":(\\[[^]]*\\]).*/\\1/" <<<"$2"; }
