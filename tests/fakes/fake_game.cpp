/*
 * Supplies the text of two java programs as shell scripts. The bash script picks the name, token
 * and server out of its arguments, writes the pid, argument and environment files first, then
 * prints log lines, and after the window delay ends as FAKEGAME_SCENARIO says. The wrapper instead
 * passes its whole command line to a real Java runtime. Both functions just return text; putting
 * it into an executable file is left to the caller.
 */
#include "fakes/fake_game.hpp"

namespace zorv::fakes {

// The view points into static storage, so it stays valid for the whole run. The crash report and
// the hs_err log have relative paths, so they land under the directory the script was started in.
// "hang" uses exec so that the sleep keeps the process id written to FAKEGAME_PID_FILE, and a
// signal to that id reaches the sleep itself.
std::string_view fake_game_script() {
    // Written for bash as Debian ships it; the launcher sees only a program that prints lines and
    // exits, as the game's Java runtime would.
    static constexpr std::string_view script = R"sh(#!/bin/bash
# The fake game: stands in for the game's Java runtime in tests. The launcher's environment reaches
# it unchanged, so a test picks its behaviour with FAKEGAME_* variables:
#   FAKEGAME_ARGV_FILE     write the arguments there, each followed by a NUL byte
#   FAKEGAME_ENV_FILE      write the environment there, NUL-separated
#   FAKEGAME_PID_FILE      write the process id there
#   FAKEGAME_WINDOW_DELAY  seconds before the window line (default 0.5; "never" for none)
#   FAKEGAME_SCENARIO      what follows (below; default clean)
#   FAKEGAME_RUN           clean: seconds to run before exiting 0 (default 0)
#   FAKEGAME_EXIT          exit, say: the exit status
#   FAKEGAME_SAY           say: lines printed on standard output
#   FAKEGAME_LINES         noisy: how many lines (default 200000)
#   FAKEGAME_LONG_BYTES    longline: the line's length (default 2621440)
name= token= uuid= server= port=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --username) name=${args[i+1]} ;;
    --accessToken) token=${args[i+1]} ;;
    --uuid) uuid=${args[i+1]} ;;
    --server) server=${args[i+1]} ;;
    --port) port=${args[i+1]} ;;
  esac
done
[ -n "${FAKEGAME_PID_FILE:-}" ] && echo $$ > "$FAKEGAME_PID_FILE"
[ -n "${FAKEGAME_ARGV_FILE:-}" ] && printf '%s\0' "$@" > "$FAKEGAME_ARGV_FILE"
[ -n "${FAKEGAME_ENV_FILE:-}" ] && env -0 > "$FAKEGAME_ENV_FILE"
echo "[12:00:00] [Client thread/INFO]: Setting user: $name"
echo "(Session ID is token:$token:$uuid)"
echo "[12:00:00] [Client thread/WARN]: Fake warning" >&2
echo "[12:00:00] [Client thread/INFO]: Fake notice on standard error" >&2
[ -n "$server" ] && echo "[12:00:01] [Client thread/INFO]: Connecting to $server, $port"
delay=${FAKEGAME_WINDOW_DELAY:-0.5}
if [ "$delay" != never ]; then
  sleep "$delay"
  echo "[12:00:01] [Client thread/INFO]: Reloading ResourceManager: Default"
fi
case "${FAKEGAME_SCENARIO:-clean}" in
  clean) sleep "${FAKEGAME_RUN:-0}"; exit 0 ;;
  exit) exit "${FAKEGAME_EXIT:-1}" ;;
  say) printf '%s\n' "${FAKEGAME_SAY:-}"; exit "${FAKEGAME_EXIT:-0}" ;;
  memory)
    echo "Error occurred during initialization of VM" >&2
    echo "Could not reserve enough space for 8388608KB object heap" >&2
    exit 1 ;;
  oom) echo 'Exception in thread "Client thread" java.lang.OutOfMemoryError: Java heap space' >&2; exit 1 ;;
  report)
    mkdir -p game/crash-reports
    printf '%s\n' "---- Minecraft Crash Report ----" "java.lang.NoClassDefFoundError: net/minecraft/client/Main" \
      > "game/crash-reports/crash-$(date +%Y-%m-%d_%H.%M.%S)-client.txt"
    exit 255 ;;
  hserr)
    printf '%s\n' "# A fatal error has been detected by the Java Runtime Environment:" "# C  [nvoglv64.dll+0x1234]" \
      > "hs_err_pid$$.log"
    kill -ABRT $$ ;;
  kill) kill -KILL $$ ;;
  noisy)
    for ((i = 0; i < ${FAKEGAME_LINES:-200000}; i++)); do
      echo "[12:00:02] [Client thread/INFO]: Loaded chunk $i at x=$((i % 512)) z=$((i / 512)) in 3 ms"
    done
    exit 0 ;;
  hang) exec sleep 3600 ;;
  bytes) printf 'caf\xc3\xa9 \xff\xfe ok\r\nsecond\r\r\n'; printf 'last without a line feed'; exit 0 ;;
  longline) head -c "${FAKEGAME_LONG_BYTES:-2621440}" /dev/zero | tr '\0' x; echo; echo after; exit 0 ;;
esac
)sh";
    return script;
}

// exec puts the JVM in the shell's place, so it keeps the process id, and its exit status and
// signals reach the caller directly. The quoted $@ keeps arguments with spaces whole, while the
// java path goes in unquoted and must be a single shell word.
std::string jvm_wrapper_script(std::string_view java) {
    return "#!/bin/sh\nexec " + std::string(java) + " \"$@\"\n";
}

}  // namespace zorv::fakes
