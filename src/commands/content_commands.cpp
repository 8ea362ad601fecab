// Game content: client profiles, the server list, resource packs.

#include "base/try.hpp"
#include "commands/commands.hpp"
#include "community/community.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "profiles/profiles.hpp"
#include "commands/pack_commands.hpp"
#include "servers/server_commands.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

namespace {

// Publishes game content to the page: online configs, local profiles, the server list and resource
// packs. Calls that return a plain Result go through as_reply. The two local profile rows are sync
// but hand their disk work to on_pool, which answers later, and server_ping also answers later
// through its own callback. The server rows turn their results into JSON with servers::to_json.
// Pack rows name functions declared elsewhere as their bodies, and install_pack takes a raw body
// instead of arguments.
template <typename T>
Result<app::Reply> as_reply(Result<T> result) {
    // A failure keeps its original error, moved out unchanged, so the page sees what the feature
    // reported.
    if (!result) return fail(std::move(result.error()));
    return app::Reply(nlohmann::ordered_json(std::move(*result)));
}

// The profile folder may hold large files: the listing runs on the blocking pool, and the page is
// answered from there, so the window's thread never waits on the disk.
Result<app::Reply> on_pool(const app::CommandContext& context, std::function<Result<app::Reply>()> work) {
    // The host pointer and the work are captured by value, so the deferred step does not depend on
    // the context reference after the command body has returned.
    return app::Reply::deferred([host = context.host, work = std::move(work)](app::Answer answer) {
        // The work and the answer are copied into the pool job, and the answer also into the
        // completion callback, because either of the two may have to reply.
        host->spawn_blocking([work, answer] { answer(work()); },
                             [answer](std::optional<std::string> failure) {
                                 // An empty failure means the job ran to its end and has already
                                 // answered, so nothing is sent. Only a reported failure is
                                 // answered here; without this the page would wait for a reply
                                 // that never comes.
                                 if (failure) answer(fail(app::unknown_failure(*failure)));
                             });
    });
}

}  // namespace

std::vector<app::Command> content_commands() {
    return {
        {.name = "config_options", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext&, const app::Args&) { return as_reply(community::config_options()); }},
        {.name = "config_library", .runs = Runs::async, .args = {{"q", text}, {"page", u32}, {"tag", text}, {"version", text}, {"sort", text}},
         .body = [](const app::CommandContext&, const app::Args& args) {
             // Four of the five filters are text, so a swapped pair would compile unnoticed. The
             // order is query, page, tag, version, sort.
             return as_reply(community::config_library(args.text("q"), args.u32("page"), args.text("tag"),
                                                       args.text("version"), args.text("sort")));
         }},
        {.name = "config_favorites", .runs = Runs::async, .args = {{"q", text}, {"page", u32}},
         .body = [](const app::CommandContext& context, const app::Args& args) {
             // Favourites and backups take the core, while the library search above works from its
             // arguments alone.
             return as_reply(community::config_favorites(*context.core, args.text("q"), args.u32("page")));
         }},
        {.name = "config_backups", .runs = Runs::async, .args = {{"q", text}, {"page", u32}},
         .body = [](const app::CommandContext& context, const app::Args& args) {
             return as_reply(community::config_backups(*context.core, args.text("q"), args.u32("page")));
         }},
        {.name = "config_favorite", .runs = Runs::async, .args = {{"id", text}, {"on", boolean}},
         .body = [](const app::CommandContext& context, const app::Args& args) {
             // The flag carries the wanted state and is not a toggle: sending true twice asks for
             // the same result twice.
             return as_reply(community::config_favorite(*context.core, args.text("id"), args.boolean("on")));
         }},
        {.name = "local_profiles", .runs = Runs::sync, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) {
             // The game folder is looked up before the job is queued and travels as a copy. The
             // pool thread therefore never touches the core, and a later folder change does not
             // redirect this listing.
             return on_pool(context, [root = game_root(*context.core)]() -> Result<app::Reply> {
                 return app::Reply(profiles::profiles_json(profiles::list_local_profiles(root)));
             });
         }},
        {.name = "use_profile", .runs = Runs::sync, .args = {{"id", text}},
         .body = [](const app::CommandContext& context, const app::Args& args) -> Result<app::Reply> {
             // The running-game check comes before anything is queued, so a refusal is returned at
             // once and no profile file is touched.
             if (auto idle = ensure_game_not_running(*context.core); !idle) return fail(std::move(idle.error()));
             // The id is copied out of args because the job may run after the body has returned.
             return on_pool(context, [root = game_root(*context.core), id = args.text("id")]() -> Result<app::Reply> {
                 // The switch has to finish before the listing is read, so that the reply shows
                 // the profiles as they are afterwards. If the switch fails, the error is the
                 // answer and no listing is made.
                 if (auto used = profiles::use_profile(root, id); !used) return fail(std::move(used.error()));
                 return app::Reply(profiles::profiles_json(profiles::list_local_profiles(root)));
             });
         }},
        {.name = "install_config", .runs = Runs::async, .args = {{"kind", text}, {"id", text}, {"title", text}, {"activate", boolean}, {"fileId", text}, {"recordId", text}},
         .body = [](const app::CommandContext& context, const app::Args& args) -> Result<app::Reply> {
             // Designated initializers must follow the order in which the struct declares its
             // fields, so a new field has to be put in its declared place here.
             auto installed = profiles::install_config(
                 *context.core, {.kind = args.text("kind"), .id = args.text("id"), .title = args.text("title"),
                                 .activate = args.boolean("activate"), .file_id = args.text("fileId"),
                                 .record_id = args.text("recordId")});
             if (!installed) return fail(std::move(installed.error()));
             return app::Reply(std::move(*installed));
         }},
        {.name = "server_list", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // Listing has no error to unwrap, unlike adding, removing and reordering below, which
             // can fail and return early.
             return servers::to_json(servers::list_servers(*context.core));
         }},
        {.name = "server_ping", .runs = Runs::async, .args = {{"address", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The core pointer and the address are captured by value for use after the body has
             // returned.
             return Reply::deferred([core = context.core, address = args.text("address")](app::Answer answer) {
                 // The returned value tells only whether the ping was started; the status itself
                 // arrives later through the callback, which sends the answer.
                 const auto started = servers::start_server_ping(*core, address, [answer](servers::ServerStatus status) {
                     answer(Reply(servers::to_json(status)));
                 });
                 // A ping that did not start is answered here with its error, so the page is not
                 // left waiting for a status.
                 if (!started) answer(std::unexpected(started.error()));
             });
         }},
        {.name = "server_add", .runs = Runs::sync, .args = {{"name", text}, {"address", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // On success the reply is built from what add_server returns, so the page needs no
             // separate server_list call. Removing and reordering work the same way.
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
        {.name = "pack_list", .runs = Runs::async, .args = {}, .body = pack_list},
        {.name = "pack_files", .runs = Runs::async, .args = {{"pack", text, true}, {"paths", text_list}}, .body = pack_files},
        {.name = "pack_use", .runs = Runs::async, .args = {{"pack", text, true}}, .body = pack_use},
        {.name = "install_pack", .runs = Runs::async, .args = {}, .body = install_pack,
         .raw = app::RawBodySpec{1073741824, "pack.tooLarge", "pack.invalid"}},
        {.name = "open_packs_folder", .runs = Runs::sync, .args = {}, .body = open_packs_folder},
    };
}

}  // namespace zorv::commands
