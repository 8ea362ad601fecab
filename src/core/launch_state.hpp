#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorv::launch {

inline constexpr std::size_t max_log_lines = 2000;

struct LogLine {
    std::string text;
    std::string cls;  // "l-info", "l-warn", "l-err" or "l-cmd"
};

struct ConnectedServer {
    std::string host;
    std::chrono::steady_clock::time_point reported_at;
};

// The current launch session, a member of Core behind its own lock. Empty after start-up.
struct LaunchState {
    std::deque<LogLine> lines;  // oldest first, at most max_log_lines
    std::vector<ConnectedServer> servers;
    std::vector<std::string> secrets;               // texts masked in log lines
    std::optional<nlohmann::json> last_session;     // the last SessionSummary
    std::optional<nlohmann::json> current_event;    // the last LaunchEvent published
    std::shared_ptr<std::atomic<bool>> cancel;      // the session's cancel flag, when one began
    std::ofstream log_file;                         // launch.log, open once a session began
};

}  // namespace zorv::launch
