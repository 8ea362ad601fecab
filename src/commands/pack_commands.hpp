/*
 * Declares the command bodies that list, read, choose and install resource packs and open their
 * folder; each takes the command context and the parsed arguments and answers with a reply or an
 * error.
 */
#pragma once

#include "app/dispatcher.hpp"

namespace zorv::commands {

// The resource pack rows' bodies.
[[nodiscard]] Result<app::Reply> pack_list(const app::CommandContext& context, const app::Args& args);
[[nodiscard]] Result<app::Reply> pack_files(const app::CommandContext& context, const app::Args& args);
[[nodiscard]] Result<app::Reply> pack_use(const app::CommandContext& context, const app::Args& args);
[[nodiscard]] Result<app::Reply> install_pack(const app::CommandContext& context, const app::Args& args);
[[nodiscard]] Result<app::Reply> open_packs_folder(const app::CommandContext& context, const app::Args& args);

}  // namespace zorv::commands
