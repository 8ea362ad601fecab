#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace zorv::support {
struct UpdateInfo;
}

namespace zorv::update {

// The launcher-update state, a member of Core behind its own lock. The found update is the
// check's own record (support/update.hpp), stored whole and never changed in place.
struct UpdateState {
    // The update the last check accepted, read by start_update; none when it offered nothing.
    std::shared_ptr<const support::UpdateInfo> found;
    // Bumped whenever what was found becomes stale, so a check that started before can tell.
    std::uint64_t generation = 0;
    // The running self-update's job, for cancel_update; none when no update runs.
    std::optional<std::uint64_t> running_job;
};

}  // namespace zorv::update
