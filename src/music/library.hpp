#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv::music {

// Songs and request bodies above this are refused.
inline constexpr std::uint64_t max_song_bytes = 314'572'800;
// The longest name a track can have: its file's name (at most 255 bytes) less ".mp3".
inline constexpr std::size_t max_track_name_bytes = 251;

// One song of the library as the page lists it.
struct Track {
    std::string path;
    std::string name;  // the file stem; the key of favourites
    std::string ext;
    std::uint64_t bytes = 0;
    std::uint64_t added_at = 0;  // modification time in ms since the epoch
    std::optional<double> seconds;
    bool favorite = false;
};

[[nodiscard]] nlohmann::ordered_json track_json(const Track& track);

// <game root>/game/zorv/music; flat, created only by the commands that add songs.
[[nodiscard]] std::filesystem::path music_dir(const std::filesystem::path& game_root);

// A name from the player: (stem, lower-case extension) when the extension is mp3, wav or ogg in
// any case.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> split_audio_name(std::string_view name);
// A file on disk: its extension when it is exactly "mp3", "wav" or "ogg".
[[nodiscard]] std::optional<std::string> audio_ext(const std::filesystem::path& path);
// Whether the first bytes look like audio of that extension.
[[nodiscard]] bool sniff_audio(std::string_view head, std::string_view ext);
// A safe file stem of at most 120 characters and max_track_name_bytes, or none when nothing
// usable is left.
[[nodiscard]] std::optional<std::string> sanitize_name(std::string_view text);
// <stem>.<ext>, else <stem> (2).<ext>, … : the first that does not exist. The stem is cut where a
// number would make the name too long for the file system.
[[nodiscard]] std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view ext);

// The track record of a file (its duration read once per size and time), or none.
[[nodiscard]] std::optional<Track> read_track(const std::filesystem::path& path, const std::set<std::string>& favorites);
// The canonical path of a track directly in the music folder, or "music.gone".
[[nodiscard]] Result<std::filesystem::path> resolve_track(const std::filesystem::path& game_root, std::string_view text);
// Every track, newest first, then by name; [] when the folder can't be read.
[[nodiscard]] std::vector<Track> list_tracks(const std::filesystem::path& game_root, const std::set<std::string>& favorites);

// How many times a duration was read from a file, for tests of the cache.
[[nodiscard]] std::uint64_t duration_reads();

}  // namespace zorv::music
