#!/usr/bin/env bash
# After a configure with nothing changed, the build redoes nothing: CMake writes what it
# generates only when the content changes, and generates the same commands.
#
# Ninja says what the build would redo (-n -d explain), in a build of this test's own: the build
# it checks is left alone, as other tests read it while this one runs. The test's build is
# configured from the checked build's cache (its paths moved), "built" by commands that only
# touch what they make (each still carries the real command, so a changed command shows), with
# the dependency lists the checked build's compiler wrote, configured again, and asked.
#
#   tests/cmake/unchanged_configure.sh <build folder> <scratch folder>
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 <build folder> <scratch folder>" >&2; exit 2; }
build=$(cd "$1" && pwd -P)
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$build/build.ninja" ]; then
  echo "$build is no configured Ninja build: configure it first (scripts/build)" >&2
  exit 2
fi
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd -P)
log=$work/log.txt

# The checked build's path, wherever it stands as a path of its own, as the test build's.
moved() {
  awk -v from="$build" -v to="$work" '
    { out = ""; rest = $0
      while ((at = index(rest, from)) > 0) {
        after = substr(rest, at + length(from), 1)
        out = out substr(rest, 1, at - 1) (after == "" || after ~ /[\/" ;]/ ? to : from)
        rest = substr(rest, at + length(from))
      }
      print out rest }'
}

# Its configuration: the cache, and what CMake found of the compilers.
moved <"$build/CMakeCache.txt" >"$work/CMakeCache.txt"
version=$(cmake --version | awk 'NR == 1 { print $3 }')
if [ -d "$build/CMakeFiles/$version" ]; then
  mkdir -p "$work/CMakeFiles/$version"
  for file in "$build/CMakeFiles/$version"/*.cmake; do
    moved <"$file" >"$work/CMakeFiles/$version/${file##*/}"
  done
fi

configure() {
  if ! cmake "$work" >>"$log" 2>&1; then
    echo "the test's build did not configure:" >&2
    cat "$log" >&2
    exit 2
  fi
}

# The build as Ninja would run it, each command kept but not run: "true || (command)", then the
# outputs touched and their dependency lists written from the checked build's.
stand_in() {
  sed 's|^include CMakeFiles/rules.ninja$|include zorv_stand_in_rules.ninja|' "$work/build.ninja" >"$work/zorv_stand_in.ninja"
  awk '
    function flush(   i, line) {
      for (i = 0; i < lines; ++i) {
        line = held[i]
        if (line ~ /^  command = /)
          line = "  command = true || (" substr(line, 13) ") ; touch $out" \
                 (depfile ? " && { cat $out.zorv-deps 2>/dev/null || echo \"$out:\" ; } > $DEP_FILE" : "")
        print line
      }
      lines = 0; depfile = 0
    }
    /^rule / { flush(); held[lines++] = $0; next }
    lines && /^  / { held[lines++] = $0; if ($0 ~ /^  depfile = /) depfile = 1; next }
    { flush(); print }
    END { flush() }' "$work/CMakeFiles/rules.ninja" >"$work/zorv_stand_in_rules.ninja"
}

configure
stand_in
# "<output>: #deps 29, deps mtime … (VALID)", then one input a line, as the checked build's
# compiler read them (-n: Ninja then only reads its logs, which it may otherwise compact).
ninja -C "$build" -n -t deps 2>/dev/null | awk -v from="$build/" -v to="$work/" -v root="$work/" '
  /^[^ ].*: #deps / {
    if (file != "") close(file)
    output = substr($0, 1, index($0, ": #deps ") - 1)
    if (substr(output, 1, length(from)) == from) output = substr(output, length(from) + 1)
    file = root output ".zorv-deps"
    folder = file; sub(/\/[^\/]*$/, "", folder)
    if (!(folder in made)) { made[folder] = 1; system("mkdir -p \"" folder "\"") }
    printf "%s:", output > file
    next
  }
  /^    / && file != "" {
    input = $1
    if (substr(input, 1, length(from)) == from) input = to substr(input, length(from) + 1)
    printf " \\\n  %s", input > file
  }'
if ! ninja -C "$work" -f zorv_stand_in.ninja -j 4 >>"$log" 2>&1; then
  echo "the test's stand-in build failed:" >&2
  tail -n 40 "$log" >&2
  exit 2
fi
if ! ninja -C "$work" -f zorv_stand_in.ninja -n 2>&1 | grep -q "no work to do"; then
  echo "the test's stand-in build has work left before the second configure; it can show nothing:" >&2
  ninja -C "$work" -f zorv_stand_in.ninja -n -d explain 2>&1 | head -n 20 >&2
  exit 2
fi

# The configure with nothing changed, and what the build would then redo.
configure
stand_in
explained=$(ninja -C "$work" -f zorv_stand_in.ninja -n -d explain 2>&1 | sed "s|$work|<build>|g")
if grep -q "no work to do" <<<"$explained"; then
  echo "A configure with nothing changed leaves the build nothing to redo."
  exit 0
fi
# The first cause first: why Ninja would run anything (a file CMake wrote again, a command it
# changed), then what would run.
echo "After a configure with nothing changed, the build would redo work: CMake writes a file it generates only"
echo "when its content changes (file(CONFIGURE), configure_file), and generates the same commands."
grep "^ninja explain: " <<<"$explained" | grep -v " is dirty$" | sed 's/^ninja explain: /  why: /' | head -n 20
grep "^\[" <<<"$explained" | sed 's/^/  would run: /' | head -n 20
exit 1
