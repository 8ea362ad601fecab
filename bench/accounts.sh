#!/usr/bin/env bash
# The accounts' part of the start (Account.json read, every protected token unsealed) with 1, 20
# and 100 Microsoft accounts (two tokens each), in both key sources, each beside its baseline over
# the same tokens:
#   keyring  the key from a gnome-keyring unlocked with a throwaway password on a private session bus
#            vs  one `secret-tool lookup` and a loop of `openssl enc -d` over the tokens
#   keyfile  ZORV_NO_KEYRING=1, the key from account.key
#            vs  reading account.key and the same `openssl enc -d` loop
# The project is timed as a whole process (`accounts_bench load`) and inside it; the baselines are
# whole commands. Prints the medians and the ratios project / baseline.
#
# Usage: bench/accounts.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --inside-bus) inside=1; shift ;;
    *) echo "usage: bench/accounts.sh [--runs N]" >&2; exit 2 ;;
  esac
done

if [ -z "${inside:-}" ]; then
  scripts/build test >/dev/null
  exec dbus-run-session -- "$0" --runs "$runs" --inside-bus
fi

work=${BENCH_DIR:-$(mktemp -d /dev/shm/zorv-bench-XXXXXX)}
mkdir -p "$work"
trap '[ -z "${BENCH_DIR:-}" ] && rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
printf %s "throwaway-bench-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
driver=$PWD/build/bench/accounts_bench

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_of() { local start; start=$(now); "$@" >/dev/null; calc "$(now) - $start"; }

# The tokens of $tokens_dir unsealed with the key in hex.
decrypt_all() {
  local key=$1 i
  for ((i = 0; i < tokens; i++)); do
    openssl enc -d -aes-256-ctr -K "$key" -iv "$(cat "$tokens_dir/$i.iv")" -in "$tokens_dir/$i.bin" >/dev/null
  done
}
baseline_keyring() { decrypt_all "$(secret-tool lookup application zorvlauncher purpose account-key | xxd -p -c 64)"; }
baseline_keyfile() { decrypt_all "$(xxd -p -c 64 "$ZORV_DATA_ROOT/config/account.key")"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for mode in keyring keyfile; do
  for count in 1 20 100; do
    export ZORV_DATA_ROOT="$work/$mode-$count"
    tokens_dir="$work/$mode-$count-tokens"
    mkdir -p "$tokens_dir"
    if [ "$mode" = keyfile ]; then export ZORV_NO_KEYRING=1; else unset ZORV_NO_KEYRING; fi
    made=$("$driver" make --count "$count" --out "$tokens_dir")
    tokens=$(sed -E 's/.*"tokens":([0-9]+).*/\1/' <<<"$made")
    case "$made" in
      *secret-serv*) [ "$mode" = keyring ] || { echo "keyfile mode sealed under the keyring" >&2; exit 1; } ;;
      *) [ "$mode" = keyfile ] || { echo "keyring mode found no keyring" >&2; exit 1; } ;;
    esac
    project=() inner=() baseline=()
    for run in $(seq "$runs"); do
      start=$(now)
      result=$("$driver" load)
      project+=("$(calc "$(now) - $start")")
      inner+=("$(sed -E 's/.*"seconds":([0-9.e+-]+).*/\1/' <<<"$result")")
      baseline+=("$(time_of "baseline_$mode")")
    done
    p=$(median "${project[@]}") i=$(median "${inner[@]}") b=$(median "${baseline[@]}")
    printf '%-7s %3d accounts (%3d tokens): project %.4f s (in process %.4f s) | baseline %.4f s | ratio %.3f\n' \
      "$mode" "$count" "$tokens" "$p" "$i" "$b" "$(calc "$p / $b")"
  done
done
