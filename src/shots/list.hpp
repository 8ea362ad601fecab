#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorv::shots {

// A screenshot file as the page lists it.
struct Shot {
    std::string path;  // the full path
    std::string name;  // the file name
    std::uint64_t taken_at = 0;  // modification time, milliseconds since 1970-01-01 UTC
    std::uint64_t bytes = 0;
};

inline constexpr std::size_t max_listed_shots = 600;

// The picture files of the game's screenshot folders modified at or after `since` (all when none;
// a file whose time can't be read counts as time 0), newest first, at most max_listed_shots.
// Unreadable folders give nothing.
[[nodiscard]] std::vector<Shot> list_shots(const std::filesystem::path& game_root,
                                           std::optional<std::uint64_t> since_ms = std::nullopt);

// {"path", "name", "takenAt", "bytes"}.
[[nodiscard]] nlohmann::ordered_json shot_json(const Shot& shot);

}  // namespace zorv::shots
