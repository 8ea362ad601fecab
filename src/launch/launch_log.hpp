#pragma once

// The one writer of launch log lines: masks secrets, appends to launch.log, keeps the line in the
// launch state's ring and sends it to the page. The launch fills in the hooks.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv {
struct Core;
}

namespace zorv::launch {

inline constexpr std::string_view info_class = "l-info";
inline constexpr std::string_view warn_class = "l-warn";

struct LaunchLogHooks {
    // Token patterns (bearer tokens, key=value secrets), applied after the session's own secrets.
    std::function<std::string(std::string_view)> redact;
    // Delivers a "launch-event" payload; a line that cannot be delivered is still kept.
    std::function<void(const nlohmann::json&)> emit;
};

// Every occurrence of each secret replaced by "***", in list order.
[[nodiscard]] std::string mask_secrets(std::string_view text, std::span<const std::string> secrets);

// Never fails; callable from any thread.
void launch_log(const LaunchLogHooks& hooks, Core& core, std::string_view cls, std::string_view text);
// "INFO " and "WARN " lines, as the launcher writes about its own work.
void log_info(const LaunchLogHooks& hooks, Core& core, std::string_view text);
void log_warn(const LaunchLogHooks& hooks, Core& core, std::string_view text);

}  // namespace zorv::launch
