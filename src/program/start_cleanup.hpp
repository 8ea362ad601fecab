#pragma once

#include <chrono>
#include <memory>

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::program {

// What a crash or a kill leaves behind, cleared on a job of its own so the window never waits for
// it: the temporary files of interrupted saves (older than the start) in the folders the launcher
// writes its state to, the part files of pack installs in the game folder, and the staging
// folders of game folder copies that never finished.
void start_cleanup(const std::shared_ptr<Core>& core, std::chrono::system_clock::time_point started);

}  // namespace zorv::program
