#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <optional>
#include <cstdint>

#include "base/error.hpp"
#include "music/library.hpp"

namespace zorv {
class Host;
}

namespace zorv::music {

// The song's whole file for playback: "music.gone", "io", "music.tooLarge".
[[nodiscard]] Result<std::string> song_bytes(const std::filesystem::path& game_root, std::string_view path);

// Moves the song to the desktop's trash and unmarks its name: "music.gone", "music.deleteFailed",
// "music.saveFailed" (the song is in the trash then). The caller checks that no game runs.
[[nodiscard]] Status delete_song(const std::filesystem::path& game_root, std::string_view path);

// Adds a song from its bytes under the player's file name: "music.notAudio", "music.tooLarge",
// "music.badName", "io", "music.saveFailed". The name is taken only when free at the moment the
// finished file is published, so songs added at the same time never replace each other.
[[nodiscard]] Result<Track> add_song(const std::filesystem::path& game_root, std::string_view file_name, std::string_view bytes);

// The reply of the file dialog: the songs added, in the order chosen, and how many files were
// left out (not mp3, wav or ogg by name and content, empty, too large, unreadable).
struct PickedTracks {
    std::vector<Track> tracks;
    std::uint64_t skipped = 0;
};
[[nodiscard]] nlohmann::ordered_json picked_json(const PickedTracks& picked);

// Asks for songs in the desktop's file dialog and copies each into the library under a name of its
// own; none when the dialog was cancelled. "io" when the music folder cannot be made. A copy cut
// short leaves no partial song. The caller checks that the game folder is idle. `title` is the
// dialog's window title.
[[nodiscard]] Result<std::optional<PickedTracks>> pick_songs(Host& host, const std::filesystem::path& game_root,
                                                             const std::string& title);

// Renames the song to the player's name and moves its favourite mark along: "music.gone",
// "music.badName", "music.exists" (never replaces another song), "music.renameFailed",
// "music.saveFailed". The caller checks that no game runs.
[[nodiscard]] Result<Track> rename_song(const std::filesystem::path& game_root, std::string_view path, std::string_view name);

// Creates the music folder when missing and opens it.
[[nodiscard]] Status open_music_folder(Host& host, const std::filesystem::path& game_root);

}  // namespace zorv::music
