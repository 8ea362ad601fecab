#pragma once

#include <filesystem>
#include <optional>

namespace zorv::scene {

// The player's own home backdrop: the first entry of <data root>/backdrop whose file stem is
// "photo" (in name order, so two left behind by interrupted changes always give the same one),
// or none.
[[nodiscard]] std::optional<std::filesystem::path> find_backdrop();

}  // namespace zorv::scene
