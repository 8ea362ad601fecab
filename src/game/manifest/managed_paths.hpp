#pragma once

// The one rule that turns a manifest path into a place under the game root, or refuses it: a
// manifest may only touch the launcher-managed folders, never the player's own data.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/common/errors.hpp"
#include "game/common/path_key.hpp"
#include "game/manifest/manifest.hpp"

namespace zorv::game::managed_paths {

// The root joined with the path's normalised components, or ManifestInvalid naming the path.
[[nodiscard]] GameTaskResult<std::filesystem::path> managed_path(const std::filesystem::path& game_root,
                                                                std::string_view manifest_path);
// The normalised path relative to the root, lower-cased, "/" separated.
[[nodiscard]] GameTaskResult<std::string> managed_key(const std::filesystem::path& game_root,
                                                      std::string_view manifest_path);
// Every file's place, in order, or the first refusal; callers resolve a whole plan before writing.
[[nodiscard]] GameTaskResult<std::vector<std::filesystem::path>> managed_targets(
    const std::filesystem::path& game_root, std::span<const ManifestFile> files);
[[nodiscard]] GameTaskResult<std::vector<std::filesystem::path>> managed_targets(
    const std::filesystem::path& game_root, std::span<const ManifestFile* const> files);

}  // namespace zorv::game::managed_paths
