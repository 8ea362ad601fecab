/*
 * Translates game-task errors into the codes a launch reports, formats errors for the log, and
 * takes the folder lock on the launch's terms. Cancelled and Busy are sorted out before the
 * general failure code is looked up.
 */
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

std::string fmt_app_error(const AppError& error) {
    return error.detail ? error.code + ": " + *error.detail : error.code;
}

game::GameTaskResult<std::optional<game::GameFolderLock>> lock_game_folder_for_launch(
    const std::filesystem::path& game_root) {
    auto lock = game::lock_game_folder(game_root);
    if (lock) return std::optional<game::GameFolderLock>(std::move(*lock));
    if (lock.error().kind() == game::GameTaskError::Kind::Busy) return game::task_fail(lock.error());
    // An empty optional counts as success and the caller goes on unlocked, so a result without an
    // error is no proof of a held lock.
    return std::optional<game::GameFolderLock>();
}

}  // namespace zorv::launch
