// Game launch and sessions.

#include "base/try.hpp"
#include "commands/commands.hpp"
#include "commands/not_available.hpp"
#include "core/core.hpp"
#include "launch/launch.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

// Publishes starting, preparing and cancelling a game launch. These three rows are sync and call
// the launch feature directly, passing errors back to the page. The play_history row takes its
// body from not_available instead of a lambda.
std::vector<app::Command> launch_commands() {
    return {
        {.name = "start_launch", .runs = Runs::sync, .args = {{"server", text, true}, {"language", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // Server and language are both optional and are passed on as such, so start_launch
             // decides what a missing one means.
             ZORV_TRY_VOID(launch::start_launch(context.core, context.host, args.optional_text("server"),
                                                args.optional_text("language")));
             return Reply();
         }},
        {.name = "prepare_game", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // Unlike starting, preparing has a result for the page, which is wrapped as JSON.
             return nlohmann::ordered_json(ZORV_TRY(launch::prepare_game(context.core, context.host)));
         }},
        {.name = "cancel_launch", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             launch::cancel_launch(*context.core);
             return Reply();
         }},
        {.name = "play_history", .runs = Runs::async, .args = {}, .body = not_available("the play history")},
    };
}

}  // namespace zorv::commands
