#pragma once

#include "app/app_error.hpp"
#include "game/errors.hpp"

namespace zorv::launch {

// What a launch or preparation reports for a game-task error: "launch.cancelled" and
// "launch.directoryBusy" without detail, else "repair.failure.<code>" with the error's text.
[[nodiscard]] AppError launch_error(const game::GameTaskError& error);

}  // namespace zorv::launch
