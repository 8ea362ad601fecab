#pragma once

#include <chrono>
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
    std::string path;  // the folder as built from the game root, joined with the file name
    std::string name;  // the file name
    std::uint64_t taken_at = 0;  // modification time, milliseconds since 1970-01-01 UTC
    std::uint64_t bytes = 0;
};

inline constexpr std::size_t max_listed_shots = 600;

// The picture files of the game's screenshot folders modified at or after `since` (all when none),
// compared to the nanosecond; a file whose time can't be read counts as the epoch. Newest first,
// ties in folder order, at most max_listed_shots. Links are never listed; unreadable folders and
// entries give nothing.
[[nodiscard]] std::vector<Shot> list_shots(const std::filesystem::path& game_root,
                                           std::optional<std::chrono::system_clock::time_point> since = std::nullopt);

// {"path", "name", "takenAt", "bytes"}.
[[nodiscard]] nlohmann::ordered_json shot_json(const Shot& shot);
[[nodiscard]] nlohmann::ordered_json shots_json(const std::vector<Shot>& shots);
// The list as JSON text; "[]" when empty.
[[nodiscard]] std::string serialize_shots(const std::vector<Shot>& shots);

}  // namespace zorv::shots
