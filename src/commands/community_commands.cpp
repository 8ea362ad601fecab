// The community site.

#include "commands/commands.hpp"
#include "base/try.hpp"
#include "community/community.hpp"
#include "linking/bind.hpp"
#include "linking/site.hpp"

namespace zorv::commands {

using app::Runs;
using enum app::ArgType;

namespace {

// Publishes the community site to the page: status and activity, linking an account, redeeming
// codes, and announcements. Most bodies hand a feature call straight to as_reply, which passes an
// error on or turns the value into JSON. Linking by code takes two commands, a preview that
// receives the code and a confirmation that receives only the core. The site login has its own
// start and cancel, and bind_cancel stops that login together with the bind.
template <typename T>
Result<app::Reply> as_reply(Result<T> result) {
    // The result was taken by value, so its error can be moved out, and the value below likewise.
    // Any T used here must convert to ordered_json.
    if (!result) return fail(std::move(result.error()));
    return app::Reply(nlohmann::ordered_json(std::move(*result)));
}

}  // namespace

std::vector<app::Command> community_commands() {
    return {
        {.name = "community_status", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) -> Result<app::Reply> {
             // The status call's result already converts to a Reply, so it skips as_reply, and the
             // lambda has to spell out its return type.
             return community::community_status(*context.core);
         }},
        {.name = "community_activity", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) {
             return as_reply(community::community_activity(*context.core));
         }},
        {.name = "bind_begin", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) -> Result<app::Reply> {
             // The state string is wrapped in an object, so a state of "abc" reaches the page as
             // {"state": "abc"}. If the bind cannot begin, the error is returned and no object is
             // built.
             const std::string state = ZORV_TRY(linking::bind::begin_bind(*context.core));
             return app::Reply(nlohmann::ordered_json{{"state", state}});
         }},
        {.name = "bind_cancel", .runs = Runs::sync, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) -> Result<app::Reply> {
             // Both flows are cancelled because this command does not ask which one is under way.
             // The bind_site_cancel row stops the site login alone and leaves the bind as it is.
             linking::site::cancel_site_login(*context.core);
             linking::bind::cancel_bind(*context.core);
             return app::Reply(nlohmann::ordered_json(nullptr));
         }},
        {.name = "bind_site", .runs = Runs::async, .args = {{"register", boolean}},
         .body = [](const app::CommandContext& context, const app::Args& args) {
             // The register flag goes to the same bind_site call in both cases, so one row serves
             // both values.
             return as_reply(linking::site::bind_site(*context.host, *context.core, args.boolean("register")));
         }},
        {.name = "bind_site_cancel", .runs = Runs::sync, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) -> Result<app::Reply> {
             linking::site::cancel_site_login(*context.core);
             return app::Reply(nlohmann::ordered_json(nullptr));
         }},
        {.name = "bind_code_preview", .runs = Runs::async, .args = {{"code", text}},
         .body = [](const app::CommandContext& context, const app::Args& args) {
             return as_reply(linking::bind::preview_link_code(*context.core, args.text("code")));
         }},
        {.name = "bind_code_confirm", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) {
             // No code is passed here, so what gets confirmed depends on what the core holds from
             // earlier steps, not on anything the page sends now.
             return as_reply(linking::bind::confirm_link_code(*context.core));
         }},
        {.name = "unlink_site", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext& context, const app::Args&) {
             return as_reply(linking::site::unlink_site(*context.host, *context.core));
         }},
        {.name = "redeem_preview", .runs = Runs::async, .args = {{"code", text}},
         .body = [](const app::CommandContext& context, const app::Args& args) {
             return as_reply(community::redeem_preview(*context.core, args.text("code")));
         }},
        {.name = "redeem_code", .runs = Runs::async, .args = {{"code", text}, {"slot", u8, true}},
         .body = [](const app::CommandContext& context, const app::Args& args) {
             // The slot stays optional all the way down, so a missing slot remains distinct from
             // slot 0.
             return as_reply(community::redeem_code(*context.core, args.text("code"), args.optional_u8("slot")));
         }},
        {.name = "online_count", .runs = Runs::async, .args = {},
         .body = [](const app::CommandContext&, const app::Args&) { return as_reply(community::online_count()); }},
        {.name = "announcements", .runs = Runs::async, .args = {{"language", text}},
         .body = [](const app::CommandContext&, const app::Args& args) {
             // Announcement calls take only the page's arguments, which is why the context
             // parameter is left unnamed in these rows.
             return as_reply(community::announcements(args.text("language")));
         }},
        {.name = "announcement", .runs = Runs::async, .args = {{"id", text}, {"language", text}},
         .body = [](const app::CommandContext&, const app::Args& args) {
             return as_reply(community::announcement(args.text("id"), args.text("language")));
         }},
        {.name = "announcement_image", .runs = Runs::async, .args = {{"id", text}, {"image", text}},
         .body = [](const app::CommandContext&, const app::Args& args) {
             return as_reply(community::announcement_image(args.text("id"), args.text("image")));
         }},
    };
}

}  // namespace zorv::commands
