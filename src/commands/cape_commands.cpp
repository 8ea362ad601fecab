// Capes.

#include "base/try.hpp"
#include "capes/commands.hpp"
#include "capes/view.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

namespace {

// Publishes the cape operations as async rows of the command table. A body reads its arguments by
// name, calls the capes feature with the application core and turns the result into a Reply.
// Listing, wearing, uploading, renaming and deleting pass through view_reply, so the page receives
// the same JSON view from a change as from the list and needs no second request. A failed view
// leaves view_reply as an error before capes_view_json is reached.
Result<Reply> view_reply(Result<capes::CapesView> view) { return Reply(capes::capes_view_json(ZORV_TRY(view))); }

}  // namespace

// The strings in .args and the names the body reads must stay the same, so renaming an argument
// means changing both places in its row.
std::vector<app::Command> cape_commands() {
    return {
        {.name = "capes", .runs = Runs::async, .args = {{"refresh", boolean}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return view_reply(capes::capes_view(*context.core, args.boolean("refresh")));
         }},
        {.name = "cape_image", .runs = Runs::async, .args = {{"key", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             auto image = ZORV_TRY(capes::cape_image(*context.core, args.text("key")));
             // An empty optional is a success without an image and is answered as JSON null, while
             // a failure has already left on the line above. Both arms name the JSON type because
             // the conditional needs one common type.
             return Reply(image ? nlohmann::ordered_json(std::move(*image)) : nlohmann::ordered_json(nullptr));
         }},
        {.name = "wear_cape", .runs = Runs::async, .args = {{"key", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return view_reply(capes::wear_cape(*context.core, args.text("key")));
         }},
        {.name = "upload_cape", .runs = Runs::async, .args = {{"account", text}, {"name", text}, {"pngBase64", text}, {"requestId", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return view_reply(capes::upload_cape(*context.core, args.text("account"), args.text("name"),
                                                  args.text("pngBase64"), args.text("requestId")));
         }},
        {.name = "rename_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"name", text}, {"revision", i64}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // Account, key and name are all text, so swapping two of them would still compile;
             // keep them in the order rename_cape takes them.
             return view_reply(capes::rename_cape(*context.core, args.text("account"), args.text("key"),
                                                  args.text("name"), args.i64("revision")));
         }},
        {.name = "delete_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"revision", i64}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return view_reply(capes::delete_cape(*context.core, args.text("account"), args.text("key"), args.i64("revision")));
         }},
        {.name = "upload_animated_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"pngBase64", text}, {"frames", u32}, {"delays", u32_list}, {"revision", i64}, {"requestId", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The animated upload names a cape by key and a revision, where the plain upload
             // takes a name. The picture arrives as base64 text, the frame count as one number and
             // the delays as a list of numbers.
             return view_reply(capes::upload_animated_cape(*context.core, args.text("account"), args.text("key"),
                                                           args.text("pngBase64"), args.u32("frames"),
                                                           args.u32_list("delays"), args.i64("revision"),
                                                           args.text("requestId")));
         }},
        {.name = "download_cape", .runs = Runs::async, .args = {{"account", text}, {"key", text}, {"dialogTitle", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // This row needs the host as well as the core. The third field of dialogTitle marks
             // it optional, and a missing title becomes an empty string. The answer is the
             // download's own result and not the cape view.
             return Reply(nlohmann::ordered_json(ZORV_TRY(capes::download_cape(*context.host, *context.core, args.text("account"),
                                                                               args.text("key"),
                                                                               args.optional_text("dialogTitle").value_or("")))));
         }},
    };
}

}  // namespace zorv::commands
