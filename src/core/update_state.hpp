#pragma once

#include <cstdint>
#include <optional>

namespace zorv::update {

// A launcher update found by the last check; its content is defined with the update check.
struct FoundUpdate {};

// The launcher-update state, a member of Core behind its own lock.
struct UpdateState {
    std::optional<FoundUpdate> found;
    // Bumped whenever what was found becomes stale, so a check that started before can tell.
    std::uint64_t generation = 0;
};

}  // namespace zorv::update
