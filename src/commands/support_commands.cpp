// Support: the launcher update, the changelog and diagnostics.

#include "commands/commands.hpp"
#include "commands/not_available.hpp"
#include "base/try.hpp"
#include "game/repair/repair.hpp"
#include "launch/session/session.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

std::vector<app::Command> support_commands() {
    const auto later = not_available("updates, changelog and diagnostics");
    return {
        {.name = "check_update", .runs = Runs::async, .args = {}, .body = later},
        {.name = "start_update", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "cancel_update", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "changelog", .runs = Runs::async, .args = {}, .body = later},
        {.name = "export_diagnostics", .runs = Runs::async, .args = {{"page", page_info}}, .body = later},
        {.name = "reveal_diagnostics", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "open_crash_report", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(launch::open_crash_report(*context.host, *context.core));
             return Reply();
         }},
        {.name = "repair_diagnostics", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             return nlohmann::ordered_json(game::repair_diagnostics(*context.core));
         }},
    };
}

}  // namespace zorv::commands
