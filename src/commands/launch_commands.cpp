// Game launch and sessions.

#include "commands/commands.hpp"
#include "commands/not_available.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

std::vector<app::Command> launch_commands() {
    const auto later = not_available("the game launch");
    return {
        {.name = "start_launch", .runs = Runs::sync, .args = {{"server", text, true}, {"language", text, true}}, .body = later},
        {.name = "prepare_game", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "cancel_launch", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "play_history", .runs = Runs::async, .args = {}, .body = later},
    };
}

}  // namespace zorv::commands
