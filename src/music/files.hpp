#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// Renames the song to the player's name and moves its favourite mark along: "music.gone",
// "music.badName", "music.exists" (never replaces another song), "music.renameFailed",
// "music.saveFailed". The caller checks that no game runs.
[[nodiscard]] Result<Track> rename_song(const std::filesystem::path& game_root, std::string_view path, std::string_view name);

// Creates the music folder when missing and opens it.
[[nodiscard]] Status open_music_folder(Host& host, const std::filesystem::path& game_root);

}  // namespace zorv::music
