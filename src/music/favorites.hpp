#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace zorv {
class Host;
}  // namespace zorv

namespace zorv::music {

// <game root>/game/zorv/cache/music/Data.json, shared with the game, which keeps other keys in it.
[[nodiscard]] std::filesystem::path data_json_path(const std::filesystem::path& game_root);

// The favourite names in the file's order, without repeats; none for a missing or damaged file.
[[nodiscard]] std::vector<std::string> load_favorites(const std::filesystem::path& game_root);
[[nodiscard]] std::set<std::string> favorite_set(const std::filesystem::path& game_root);

// Marks or unmarks one name; nothing is written when nothing changes. Only a name a track can
// have is marked: without NUL, of at most max_track_name_bytes ("music.badName"). A file there
// that cannot be read is never replaced ("music.saveFailed" with the reason); one that reads but
// is no JSON object is kept aside and a new one started. Changes are made one at a time.
[[nodiscard]] Status set_favorite(const std::filesystem::path& game_root, const std::string& name, bool on);

// The same on the blocking pool, so the window's thread never waits on the file; changes run in
// the order they were asked for, and `done` gets each outcome there.
void set_favorite_later(Host& host, std::filesystem::path game_root, std::string name, bool on,
                        std::function<void(Status outcome)> done);

// A renamed song's mark: the first entry of the old name takes the new one, and runs of equal
// neighbours become one. Nothing is written when the old name is not marked.
[[nodiscard]] Status rename_favorite(const std::filesystem::path& game_root, const std::string& from, const std::string& to);

}  // namespace zorv::music
