// Game content: client profiles, the server list, resource packs.

#include "base/try.hpp"
#include "commands/commands.hpp"
#include "commands/not_available.hpp"
#include "servers/server_commands.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

std::vector<app::Command> content_commands() {
    const auto later = not_available("game content (profiles, servers, resource packs)");
    return {
        {.name = "config_options", .runs = Runs::async, .args = {}, .body = later},
        {.name = "config_library", .runs = Runs::async, .args = {{"q", text}, {"page", u32}, {"tag", text}, {"version", text}, {"sort", text}}, .body = later},
        {.name = "config_favorites", .runs = Runs::async, .args = {{"q", text}, {"page", u32}}, .body = later},
        {.name = "config_backups", .runs = Runs::async, .args = {{"q", text}, {"page", u32}}, .body = later},
        {.name = "config_favorite", .runs = Runs::async, .args = {{"id", text}, {"on", boolean}}, .body = later},
        {.name = "local_profiles", .runs = Runs::sync, .args = {}, .body = later},
        {.name = "use_profile", .runs = Runs::sync, .args = {{"id", text}}, .body = later},
        {.name = "install_config", .runs = Runs::async, .args = {{"kind", text}, {"id", text}, {"title", text}, {"activate", boolean}, {"fileId", text}, {"recordId", text}}, .body = later},
        {.name = "server_list", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             return servers::to_json(servers::list_servers(*context.core));
         }},
        {.name = "server_ping", .runs = Runs::async, .args = {{"address", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return Reply::deferred([core = context.core, address = args.text("address")](app::Answer answer) {
                 const auto started = servers::start_server_ping(*core, address, [answer](servers::ServerStatus status) {
                     answer(Reply(servers::to_json(status)));
                 });
                 if (!started) answer(std::unexpected(started.error()));
             });
         }},
        {.name = "server_add", .runs = Runs::sync, .args = {{"name", text}, {"address", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return servers::to_json(ZORV_TRY(servers::add_server(*context.core, args.text("name"), args.text("address"))));
         }},
        {.name = "server_remove", .runs = Runs::sync, .args = {{"address", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return servers::to_json(ZORV_TRY(servers::remove_server(*context.core, args.text("address"))));
         }},
        {.name = "server_reorder", .runs = Runs::sync, .args = {{"addresses", text_list}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return servers::to_json(ZORV_TRY(servers::reorder_servers(*context.core, args.text_list("addresses"))));
         }},
        {.name = "pack_list", .runs = Runs::async, .args = {}, .body = later},
        {.name = "pack_files", .runs = Runs::async, .args = {{"pack", text, true}, {"paths", text_list}}, .body = later},
        {.name = "pack_use", .runs = Runs::async, .args = {{"pack", text, true}}, .body = later},
        {.name = "install_pack", .runs = Runs::async, .args = {}, .body = later,
         .raw = app::RawBodySpec{1073741824, "pack.tooLarge", "pack.invalid"}},
        {.name = "open_packs_folder", .runs = Runs::sync, .args = {}, .body = later},
    };
}

}  // namespace zorv::commands
