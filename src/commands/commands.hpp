#pragma once

#include <span>
#include <vector>

#include "app/dispatcher.hpp"

namespace zorv::commands {

// Each feature's rows of the command table: name, where it runs, its arguments and its body. The
// bodies only read the arguments and call the feature.
[[nodiscard]] std::vector<app::Command> core_commands();
[[nodiscard]] std::vector<app::Command> game_commands();
[[nodiscard]] std::vector<app::Command> account_commands();
[[nodiscard]] std::vector<app::Command> launch_commands();
[[nodiscard]] std::vector<app::Command> cape_commands();
[[nodiscard]] std::vector<app::Command> skin_commands();
[[nodiscard]] std::vector<app::Command> community_commands();
[[nodiscard]] std::vector<app::Command> content_commands();
[[nodiscard]] std::vector<app::Command> media_commands();
[[nodiscard]] std::vector<app::Command> support_commands();

// Every command the page may invoke, in one table.
[[nodiscard]] std::span<const app::Command> command_table();

}  // namespace zorv::commands
