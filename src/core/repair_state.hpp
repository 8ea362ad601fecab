#pragma once

#include <memory>

namespace zorv::game {

struct CheckReport;
struct CheckFailure;
struct RepairResult;

// The check and repair state, a member of Core behind its own lock. Empty after start-up. The
// records are the game's own (game/repair/results.hpp); they are stored whole and never changed
// in place, so a reader may keep one after the lock is gone.
struct RepairState {
    std::shared_ptr<const CheckReport> report;  // the plan of the next repair
    std::shared_ptr<const CheckFailure> failure;
    std::shared_ptr<const RepairResult> last_repair;

    // The stored results go (a channel change makes them stale).
    void clear_results() {
        report.reset();
        failure.reset();
        last_repair.reset();
    }
};

}  // namespace zorv::game
