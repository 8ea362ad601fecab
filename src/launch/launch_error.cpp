#include "launch/launch_error.hpp"

namespace zorv::launch {

AppError launch_error(const game::GameTaskError& error) {
    using Kind = game::GameTaskError::Kind;
    if (error.kind() == Kind::Cancelled) return app_error("launch.cancelled");
    if (error.kind() == Kind::Busy) return app_error("launch.directoryBusy");
    const game::FailureCode code = game::failure_code(error, false, game::FailureCode::Unknown);
    return app_error_with_string("repair.failure." + std::string(game::failure_code_name(code)),
                                 game::fmt_game_task_error(error));
}

}  // namespace zorv::launch
