#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_descriptor.hpp"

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
//
// A session's cancel flag is the cancel token of the launch or preparation job that runs it
// ("cancel_launch" cancels the jobs holding the launching and preparing flags), so the exit stops
// a launch the same way a cancel does.
struct LaunchState {
    std::deque<LogLine> lines;  // oldest first, at most max_log_lines
    std::vector<ConnectedServer> servers;
    std::vector<std::string> secrets;                    // texts masked in log lines
    std::optional<nlohmann::json> last_session;          // the last SessionSummary
    std::optional<nlohmann::ordered_json> current_event;  // the last LaunchEvent published
    FileDescriptor log_file;                             // launch.log, open once a session began
};

}  // namespace zorv::launch
