#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::program {

// What a crash or a kill leaves behind, cleared on a job of its own so the window never waits for
// it: the temporary files of interrupted saves (older than the start), the part files of pack
// installs in the game folder, and the staging folders of game folder copies that never finished.
void start_cleanup(const std::shared_ptr<Core>& core, std::chrono::system_clock::time_point started);

// The temporary files of saves cut short (older than `before`) wherever the launcher saves: in
// the data root and its folders, beside each file it keeps in the game folder, and beside the file
// each of its files' links ends at (that file's own alone). Gives how many went.
std::size_t remove_interrupted_saves(const std::filesystem::path& game_root,
                                     std::chrono::system_clock::time_point before);

}  // namespace zorv::program
