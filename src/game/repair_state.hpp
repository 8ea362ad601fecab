#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "game/reports.hpp"

namespace zorv::game {

// The check and repair state, a member of Core behind its own lock. Empty after start-up.
struct RepairState {
    std::optional<CheckReport> report;  // the plan of the next repair
    std::optional<CheckFailure> failure;
    std::optional<RepairResult> last_repair;
    std::shared_ptr<std::atomic<bool>> cancel;  // of the running check or repair

    // The stored results go (a channel change makes them stale); a running task's cancel flag stays.
    void clear_results() {
        report.reset();
        failure.reset();
        last_repair.reset();
    }
};

}  // namespace zorv::game
