/*
 * Turns a session's server joins into time per server, and its finished record into the JSON that
 * is stored and sent to the page.
 */
#include "launch/session/summary.hpp"

#include <algorithm>

namespace zorv::launch {

// Joins of a at 0 s, b at 60 s and a at 90 s, with now at 100 s, give a 70 s and b 30 s. Each stay
// is cut to whole seconds before it is added.
std::vector<Stay> merge_stays(std::span<const ConnectedServer> joins, std::chrono::steady_clock::time_point now) {
    std::vector<Stay> stays;
    for (std::size_t i = 0; i < joins.size(); ++i) {
        const auto until = i + 1 < joins.size() ? joins[i + 1].reported_at : now;
        const auto span = std::chrono::duration_cast<std::chrono::seconds>(until - joins[i].reported_at).count();
        const std::uint64_t seconds = span < 0 ? 0 : static_cast<std::uint64_t>(span);
        // An exact comparison; note_server_join has already put the addresses into one form.
        const auto same = std::ranges::find(stays, joins[i].host, &Stay::address);
        if (same != stays.end())
            same->seconds += seconds;
        else
            stays.push_back(Stay{joins[i].host, seconds});
    }
    return stays;
}

nlohmann::ordered_json summary_json(const SessionSummary& summary) {
    using nlohmann::ordered_json;
    ordered_json servers = ordered_json::array();
    for (const Stay& stay : summary.servers) servers.push_back({{"address", stay.address}, {"seconds", stay.seconds}});
    ordered_json shots = ordered_json::array();
    for (const shots::Shot& shot : summary.shots) shots.push_back(shots::shot_json(shot));
    // Stays null without a crash, and open_crash_report tests for that.
    ordered_json crash = nullptr;
    if (summary.crash)
        crash = {{"cause", summary.crash->cause},
                 {"detail", summary.crash->detail ? ordered_json(*summary.crash->detail) : ordered_json(nullptr)},
                 {"report", summary.crash->report ? ordered_json(*summary.crash->report) : ordered_json(nullptr)}};
    // Missing values are written as null, so all seven keys are present. Lists of key and value
    // pairs become objects.
    return {{"endedAt", summary.ended_at},
            {"seconds", summary.seconds},
            {"code", summary.code ? ordered_json(*summary.code) : ordered_json(nullptr)},
            {"server", summary.server ? ordered_json(*summary.server) : ordered_json(nullptr)},
            {"servers", std::move(servers)},
            {"shots", std::move(shots)},
            {"crash", std::move(crash)}};
}

}  // namespace zorv::launch
