// The skins library and wearing skins.

#include "accounts/skin_wear.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "skins/library.hpp"
#include "text/base64.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

namespace {

// Shared ending of the rows that can fail: an error passes through unchanged, and a state goes out
// as JSON text that is already serialized.
Result<Reply> skins_reply(Result<skins::SkinState> outcome) {
    if (!outcome) return fail(std::move(outcome.error()));
    return Reply::serialized(outcome->to_json_text());
}

}  // namespace

// Each row pairs a command name with its arguments and body. A true after an argument's type marks
// it as optional, and the body must then read it with the matching optional_ accessor, as with
// "slim" below.
std::vector<app::Command> skin_commands() {
    return {
        {.name = "skin_library", .runs = Runs::async, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // The view is returned directly rather than as a Result, so this row has no error to
             // pass on and skips skins_reply.
             return Reply::serialized(skins::skin_library_view(*context.core).to_json_text());
         }},
        {.name = "skin_add", .runs = Runs::async, .args = {{"name", text}, {"pngBase64", text}, {"slim", boolean, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The picture is decoded before the library is called, so text that is not strict
             // base64 ends in "skin.invalid" and add_skin never runs.
             const auto bytes = text::base64_decode_strict(args.text("pngBase64"));
             if (!bytes) return fail(app_error("skin.invalid"));
             return skins_reply(skins::add_skin(*context.core, args.text("name"), *bytes, args.optional_boolean("slim")));
         }},
        {.name = "skin_keep_own", .runs = Runs::async, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             return skins_reply(skins::keep_own_skin(*context.core));
         }},
        {.name = "skin_update", .runs = Runs::async, .args = {{"id", text}, {"name", text, true}, {"slim", boolean, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // A missing name or slim is handed over as none, which stays distinct from an empty
             // name or a false slim.
             return skins_reply(skins::update_skin(*context.core, args.text("id"), args.optional_text("name"),
                                                   args.optional_boolean("slim")));
         }},
        {.name = "skin_remove", .runs = Runs::async, .args = {{"id", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return skins_reply(skins::remove_skin(*context.core, args.text("id")));
         }},
        {.name = "skin_wear", .runs = Runs::async, .args = {{"id", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // Wearing goes through the accounts code and needs the host as well as the core,
             // unlike the rows above, which need only the core.
             return skins_reply(accounts::wear_skin(*context.host, *context.core, args.text("id")));
         }},
    };
}

}  // namespace zorv::commands
