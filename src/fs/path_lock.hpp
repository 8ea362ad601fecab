#pragma once

#include <filesystem>
#include <mutex>

namespace zorv::fs {

// Serialises the read-change-write of one file among the launcher's own threads: every caller
// that changes the same path (as given, made absolute) holds the same mutex until it has written.
[[nodiscard]] std::unique_lock<std::mutex> lock_for_update(const std::filesystem::path& path);

}  // namespace zorv::fs
