#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorv {
class Host;
}

namespace zorv::scene {

// The player's own home backdrop: the first entry of <data root>/backdrop whose file stem is
// "photo" (in name order, so two left behind by interrupted changes always give the same one),
// or none.
[[nodiscard]] std::optional<std::filesystem::path> find_backdrop();

// The backdrop as a data URL; none when there is none or it can't be read.
[[nodiscard]] std::optional<std::string> backdrop_data_url();

// The backdrop's size XOR its modification time in milliseconds: changes with every new picture.
[[nodiscard]] std::optional<std::uint64_t> current_backdrop_version();

// Removes every "photo" entry of the backdrop folder; others stay. "shot.unreadable" with the
// error's text when one can't be removed, and, with nothing removed, when one is not the
// launcher's to remove (fs::check_own_file).
[[nodiscard]] Status clear_backdrop();

// Copies a screenshot (a path from the page) or, without one, a picture chosen in the file
// dialog (whose window title is `title`) into the backdrop folder as photo.<ext>. False when the
// dialog was cancelled.
[[nodiscard]] Result<bool> set_backdrop(Host& host, const std::filesystem::path& game_root,
                                        const std::optional<std::string>& path, const std::string& title);

}  // namespace zorv::scene
