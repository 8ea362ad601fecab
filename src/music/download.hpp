#pragma once

namespace zorv::music {

// Stops a running song download and its process group; nothing when none runs. Song downloads
// are not in this build yet, so there is never one to stop.
void cancel_music_download();

}  // namespace zorv::music
