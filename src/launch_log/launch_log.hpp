#pragma once

// The one writer of launch log lines: masks secrets, appends the line to launch.log, keeps it in
// the launch state's ring and sends it to the page as a "log" launch event. Used by the launch,
// the early preparation, the game's output and whatever else reports to the player's launch log.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::launch_log {

inline constexpr std::string_view info_class = "l-info";
inline constexpr std::string_view warn_class = "l-warn";
inline constexpr std::string_view error_class = "l-err";
inline constexpr std::string_view command_class = "l-cmd";

// Every occurrence of each secret replaced by "***", in list order.
[[nodiscard]] std::string mask_secrets(std::string_view text, std::span<const std::string> secrets);

// The session's own secrets go first, whole, then the token patterns (redact_secrets): a pattern
// that stops early inside a secret would otherwise hide the rest of it from the literal pass.
// Never fails; callable from any thread.
void launch_log(Host& host, Core& core, std::string_view cls, std::string_view text);
// "INFO " and "WARN " lines, as the launcher writes about its own work.
void log_info(Host& host, Core& core, std::string_view text);
void log_warn(Host& host, Core& core, std::string_view text);

// A new launch session: the ring, the server joins, the secrets and the last summary emptied, and
// <data root>/logs/launch.log created or emptied as the session's file (none when it cannot be
// opened; lines then still reach the ring and the page). The current launch event stays until the
// session's first event replaces it.
void begin_launch_session(Core& core);

// The texts masked in every later line of the session, besides the token patterns. Empty texts
// and "0" (no token) are never secrets.
void add_session_secrets(Core& core, const std::vector<std::string>& secrets);

}  // namespace zorv::launch_log
