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

scripts/build test >/dev/null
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
