// Game installation: the check and repair, the game folder change.

#include "app/core.hpp"
#include "app/try.hpp"
#include "commands/commands.hpp"
#include "commands/not_available.hpp"
#include "game/repair.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

std::vector<app::Command> game_commands() {
    const auto later = not_available("game installation tasks (check, repair, folder change)");
    return {
        {.name = "start_check", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(game::start_check(context.core, context.host));
             return Reply();
         }},
        {.name = "start_repair", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(game::start_repair(context.core, context.host));
             return Reply();
         }},
        {.name = "cancel_repair", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             game::cancel_repair(*context.core);
             return Reply();
         }},
        {.name = "pick_directory", .runs = Runs::async, .args = {}, .body = later},
        {.name = "plan_directory", .runs = Runs::sync, .args = {{"target", text, true}}, .body = later},
        {.name = "apply_directory", .runs = Runs::sync, .args = {{"mode", text}, {"target", text}}, .body = later},
        {.name = "cancel_directory", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "open_game_dir", .runs = Runs::sync, .args = {}, .body = later},
    };
}

}  // namespace zorv::commands
