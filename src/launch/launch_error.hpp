#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "game/common/errors.hpp"
#include "game/common/folder_lock.hpp"

namespace zorv::launch {

// What a launch or preparation reports for a game-task error: "launch.cancelled" and
// "launch.directoryBusy" without detail, else "repair.failure.<code>" with the error's text.
[[nodiscard]] AppError launch_error(const game::GameTaskError& error);

// An error as a log line shows it: the code, then ": " and the detail when there is one.
[[nodiscard]] std::string fmt_app_error(const AppError& error);

// The game-folder lock for a launch or preparation: Busy when another task holds the root; any
// other failure (an unwritable data root) leaves the task to go on without the lock.
[[nodiscard]] game::GameTaskResult<std::optional<game::GameFolderLock>> lock_game_folder_for_launch(
    const std::filesystem::path& game_root);

}  // namespace zorv::launch
