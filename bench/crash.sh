#!/usr/bin/env bash
# The session's two text searches, whole process against whole process on the same text:
# - classify: a crash report and a JVM error log of 96 KiB each plus 400 game lines, read into the
#   crash text and searched for the cause groups and the detail line, against grep -F -f with the
#   same search texts over the same three inputs;
# - scan: one look through a full 2,000-line launch log ring for the game's window line (filled
#   from a file), against grep -F over the same lines.
# Both must stay far below the window watcher's 200 ms between looks.
#
# Usage: bench/crash.sh [--runs N]
# BENCH_DIR chooses the working folder (default: a new folder in /dev/shm, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=21 usage=bench/crash.sh
. bench/common.sh
driver=build/bench/crash_bench

machine_line ""
# Evidence that names no known cause until its very end, so every search text is looked for
# through the whole text.
# (Written whole, then cut: a pipe into head would end awk with SIGPIPE.)
awk 'BEGIN { for (i = 0; i < 1600; i++) printf "\tat net.minecraft.client.renderer.Chunk%05d.update(Chunk.java:%d)\n", i, i % 900 }' \
  > "$work/long.txt"
head -c 98304 "$work/long.txt" > "$work/report.txt"
awk 'BEGIN { for (i = 0; i < 1400; i++) printf "0x%016x: 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff  frame %d\n", i * 16, i }' \
  > "$work/long.txt"
head -c 98304 "$work/long.txt" > "$work/hs_err.log"
awk 'BEGIN { for (i = 0; i < 399; i++) printf "OUT [12:00:%02d] [Client thread/INFO]: Loaded chunk %d\n", i % 60, i;
             print "ERR java.lang.OutOfMemoryError: Java heap space" }' > "$work/lines.txt"
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "OUT [12:00:%02d] [Client thread/INFO]: Loaded chunk %d\n", i % 60, i }' \
  > "$work/ring.txt"
cat > "$work/patterns.txt" <<'PATTERNS'
Could not reserve enough space
Invalid maximum heap size
Invalid initial heap size
Error occurred during initialization of VM
The specified size exceeds the maximum representable size
OutOfMemoryError
Java heap space
GC overhead limit exceeded
Out of Memory Error
Native memory allocation (malloc) failed
Pixel format not accelerated
No OpenGL context
OpenGLException
LWJGLException
Could not create context
[atio6axx
[atioglxx
[nvoglv
[ig9icd
[ig7icd
[ig8icd
[ig75icd
[ig4icd
[igxelpicd
[amdxc
ClassNotFoundException
NoClassDefFoundError
ZipException
invalid LOC header
zip END header
ClassFormatError
NoSuchMethodError
NoSuchFieldError
MixinApplyError
MixinTransformerError
UnsatisfiedLinkError
Could not find or load main class
java.lang.UnsupportedClassVersionError
Error: A JNI error has occurred
Unable to locate a Java Runtime
PATTERNS

classify() { "$driver" classify "$work/report.txt" "$work/hs_err.log" "$work/lines.txt"; }
classify_grep() { grep -F -f "$work/patterns.txt" "$work/report.txt" "$work/hs_err.log" "$work/lines.txt"; }
scan() { "$driver" scan "$work/ring.txt"; }
scan_grep() { grep -F -c 'Reloading ResourceManager' "$work/ring.txt" || true; }

[ "$(classify)" = "$(printf 'outOfMemory\tjava.lang.OutOfMemoryError: Java heap space')" ] \
  || { echo "unexpected verdict: $(classify)" >&2; exit 1; }
[ "$(scan)" = none ] || { echo "unexpected scan result" >&2; exit 1; }

report() {
  local name=$1 project_fn=$2 baseline_fn=$3 baseline_name=$4 project=() baseline=()
  for _ in $(seq "$runs"); do
    project+=("$(time_of "$project_fn")")
    baseline+=("$(time_of "$baseline_fn")")
  done
  local p b
  p=$(median "${project[@]}") b=$(median "${baseline[@]}")
  printf '%s, median of %d runs: project %.4f s | %s %.4f s | ratio %.2f\n' \
    "$name" "$runs" "$p" "$baseline_name" "$b" "$(calc "$p / $b")"
}
report "classify (2 x 96 KiB + 400 lines)" classify classify_grep "grep -F -f patterns"
report "window scan (2,000-line ring)" scan scan_grep "grep -F"
