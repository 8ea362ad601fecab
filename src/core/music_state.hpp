#pragma once

#include <cstdint>
#include <optional>

namespace zorv::music {

// The song download, a member of Core behind its own lock (taken alone): the job that runs it,
// while it runs. One download at a time.
struct DownloadState {
    std::optional<std::uint64_t> job;
};

}  // namespace zorv::music
