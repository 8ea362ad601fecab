#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace zorv::music {

// <game root>/game/zorv/cache/music/Data.json, shared with the game, which keeps other keys in it.
[[nodiscard]] std::filesystem::path data_json_path(const std::filesystem::path& game_root);

// The favourite names in the file's order, without repeats; none for a missing or damaged file.
[[nodiscard]] std::vector<std::string> load_favorites(const std::filesystem::path& game_root);
[[nodiscard]] std::set<std::string> favorite_set(const std::filesystem::path& game_root);

// Marks or unmarks one name; nothing is written when nothing changes. A file that exists but does
// not read as a JSON object is never replaced (the game's other keys would be lost):
// "music.saveFailed". Changes are made one at a time.
[[nodiscard]] Status set_favorite(const std::filesystem::path& game_root, const std::string& name, bool on);

// A renamed song's mark: the first entry of the old name takes the new one, and runs of equal
// neighbours become one. Nothing is written when the old name is not marked.
[[nodiscard]] Status rename_favorite(const std::filesystem::path& game_root, const std::string& from, const std::string& to);

}  // namespace zorv::music
