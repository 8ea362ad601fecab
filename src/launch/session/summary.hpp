#pragma once

// The record of a finished game: how long it ran, how it ended, the servers played on and the
// screenshots taken. The page's crash sheet and last-game card read it ("session-ended", "boot").

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/launch_state.hpp"
#include "shots/list.hpp"

namespace zorv::launch {

// One server of a session and the whole seconds spent on it.
struct Stay {
    std::string address;
    std::uint64_t seconds = 0;
    bool operator==(const Stay&) const = default;
};

// Each join lasts until the next one, the last until `now`; stays at one address are added up, in
// the order of their first join.
[[nodiscard]] std::vector<Stay> merge_stays(std::span<const ConnectedServer> joins,
                                            std::chrono::steady_clock::time_point now);

struct CrashInfo {
    std::string cause;
    std::optional<std::string> detail;
    std::optional<std::string> report;
    bool operator==(const CrashInfo&) const = default;
};

struct SessionSummary {
    std::uint64_t ended_at = 0;  // milliseconds since 1970-01-01 UTC
    std::uint64_t seconds = 0;
    std::optional<std::int32_t> code;  // none: killed by a signal, or the state was unreadable
    std::optional<std::string> server;
    std::vector<Stay> servers;
    std::vector<shots::Shot> shots;
    std::optional<CrashInfo> crash;
};

// {"endedAt","seconds","code","server","servers","shots","crash"}.
[[nodiscard]] nlohmann::ordered_json summary_json(const SessionSummary& summary);

}  // namespace zorv::launch
