#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "shots/shots.hpp"

namespace zorv::music {

// A music track's cover as a JPEG. Reading covers out of audio files is not in this build yet:
// every track answers "music.noCover".
[[nodiscard]] Result<shots::Picture> make_music_cover(const std::filesystem::path& game_root, std::string_view text);

}  // namespace zorv::music
