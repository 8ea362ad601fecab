// Game installation: the check and repair, the game folder change.

#include "app/try.hpp"
#include "commands/commands.hpp"
#include "commands/not_available.hpp"
#include "game/directory.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

std::vector<app::Command> game_commands() {
    const auto later = not_available("game installation tasks (check, repair, folder change)");
    return {
        {.name = "start_check", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "start_repair", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "cancel_repair", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "pick_directory", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) -> Result<app::Reply> {
             const auto folder = ZORV_TRY(game::directory::pick_directory(*context.host));
             return folder ? nlohmann::ordered_json(*folder) : nlohmann::ordered_json(nullptr);
         }},
        {.name = "plan_directory", .runs = Runs::sync, .args = {{"target", text, true}},
         .body = [](const app::CommandContext& context, const app::Args& args) -> Result<app::Reply> {
             return ZORV_TRY(game::directory::plan_directory(*context.core, args.optional_text("target"))).to_json();
         }},
        {.name = "apply_directory", .runs = Runs::sync,
         .args = {{"mode", text, false, game::directory::directory_mode_names}, {"target", text}},
         .body = [](const app::CommandContext& context, const app::Args& args) -> Result<app::Reply> {
             const auto mode = game::directory::parse_directory_mode(args.text("mode"));
             if (!mode) return fail(app_error("directory.invalid"));  // the reader admits only the names
             ZORV_TRY_VOID(game::directory::apply_directory(context.core, context.host, *mode, args.text("target")));
             return app::Reply();
         }},
        {.name = "cancel_directory", .runs = Runs::sync, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) -> Result<app::Reply> {
             game::directory::cancel_directory(*context.core);
             return app::Reply();
         }},
        {.name = "open_game_dir", .runs = Runs::sync, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) -> Result<app::Reply> {
             ZORV_TRY_VOID(game::directory::open_game_dir(*context.core, *context.host));
             return app::Reply();
         }},
    };
}

}  // namespace zorv::commands
