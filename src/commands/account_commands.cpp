// Accounts and sign-in.

#include "commands/commands.hpp"
#include "commands/not_available.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

std::vector<app::Command> account_commands() {
    const auto later = not_available("accounts and sign-in");
    return {
        {.name = "login_microsoft", .runs = Runs::async, .args = {{"expected", text, true}}, .body = later},
        {.name = "cancel_login", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "pick_skin", .runs = Runs::async, .args = {}, .body = later},
        {.name = "add_offline_account", .runs = Runs::sync, .args = {{"name", text}, {"skinPath", text, true}}, .body = later},
        {.name = "switch_account", .runs = Runs::sync, .args = {{"name", text}}, .body = later},
        {.name = "remove_account", .runs = Runs::sync, .args = {{"name", text}}, .body = later},
    };
}

}  // namespace zorv::commands
