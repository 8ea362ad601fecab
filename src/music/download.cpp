#include "music/download.hpp"

namespace zorv::music {

void cancel_music_download() {}

}  // namespace zorv::music
