// Game installation: the check and repair, the game folder change.

#include "base/try.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "game/directory/directory.hpp"
#include "game/repair/repair.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

// Publishes the game installation commands: check, repair and moving the game folder. The calls
// that start work receive the core and host pointers and answer with an empty Reply or an error. A
// folder change is split into picking, planning and applying; the page carries the chosen path
// between them, since each row reads its own arguments. Only pick_directory is async; the rest are
// sync.
std::vector<app::Command> game_commands() {
    return {
        {.name = "start_check", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // A check that cannot start is reported as an error, so an empty reply means the
             // start was accepted.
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
             // Cancelling returns nothing to test, so the page gets the same empty reply in every
             // case.
             game::cancel_repair(*context.core);
             return Reply();
         }},
        {.name = "pick_directory", .runs = Runs::async, .args = {{"dialogTitle", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // A missing dialog title becomes an empty string, because pick_directory takes a
             // plain string.
             const auto folder =
                 ZORV_TRY(game::directory::pick_directory(*context.host, args.optional_text("dialogTitle").value_or("")));
             // No folder chosen is answered as JSON null and counts as a success; a real failure
             // has already returned above.
             return folder ? nlohmann::ordered_json(*folder) : nlohmann::ordered_json(nullptr);
         }},
        {.name = "plan_directory", .runs = Runs::sync, .args = {{"target", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The target stays optional here, so the planner can tell a missing target from one
             // that was given.
             return ZORV_TRY(game::directory::plan_directory(*context.core, args.optional_text("target"))).to_json();
         }},
        {.name = "apply_directory", .runs = Runs::sync,
         .args = {{"mode", text, false, game::directory::directory_mode_names}, {"target", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The fourth field of the mode argument lists the accepted names, and this call turns
             // the name into the enum value. A new mode has to be known to both.
             const auto mode = game::directory::parse_directory_mode(args.text("mode"));
             if (!mode) return fail(app_error("directory.invalid"));  // the reader admits only the names
             // Reading *mode is valid only because the empty case returned on the line above.
             ZORV_TRY_VOID(game::directory::apply_directory(context.core, context.host, *mode, args.text("target")));
             return Reply();
         }},
        {.name = "cancel_directory", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             game::directory::cancel_directory(*context.core);
             return Reply();
         }},
        {.name = "open_game_dir", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(game::directory::open_game_dir(*context.core, *context.host));
             return Reply();
         }},
    };
}

}  // namespace zorv::commands
