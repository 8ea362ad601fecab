#include "music/covers.hpp"

namespace zorv::music {

Result<shots::Picture> make_music_cover(const std::filesystem::path&, std::string_view) {
    return fail(app_error("music.noCover"));
}

}  // namespace zorv::music
