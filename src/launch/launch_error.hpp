#pragma once

#include "base/error.hpp"
#include "game/common/errors.hpp"

namespace zorv::launch {

// What a launch or preparation reports for a game-task error: "launch.cancelled" and
// "launch.directoryBusy" without detail, else "repair.failure.<code>" with the error's text.
[[nodiscard]] AppError launch_error(const game::GameTaskError& error);

}  // namespace zorv::launch
