// Support: the launcher update, the changelog and diagnostics.

#include "commands/commands.hpp"
#include "base/try.hpp"
#include "game/repair/repair.hpp"
#include "launch/session/session.hpp"
#include "support/changelog.hpp"
#include "support/diagnostics.hpp"
#include "support/self_update.hpp"
#include "support/update.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

// Rows marked async and sync sit in one list. A body with nothing to tell answers with an empty
// Reply, so success there means only that the call reported no error.
std::vector<app::Command> support_commands() {
    return {
        {.name = "check_update", .runs = Runs::async, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // Three outcomes are kept apart: a failed check returns its error, an update found
             // becomes its JSON, and no update becomes null.
             const auto found = ZORV_TRY(support::check_for_update(*context.host, *context.core));
             return found ? support::update_info_json(*found) : nlohmann::ordered_json(nullptr);
         }},
        {.name = "start_update", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // The host is passed on as the pointer itself, while the other rows here dereference
             // it. Keep that difference when copying a row.
             ZORV_TRY_VOID(support::start_update(context.host, *context.core));
             return Reply();
         }},
        {.name = "cancel_update", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // Cancelling returns nothing to check, so the page gets the same empty reply in every
             // case.
             support::cancel_update(*context.core);
             return Reply();
         }},
        {.name = "changelog", .runs = Runs::async, .args = {},
         .body = [](const CommandContext&, const Args&) -> Result<Reply> {
             // A failed fetch leaves the body at ZORV_TRY, before changelog_json is reached.
             return support::changelog_json(ZORV_TRY(support::fetch_changelog()));
         }},
        {.name = "export_diagnostics", .runs = Runs::async, .args = {{"page", page_info}, {"dialogTitle", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // A missing title becomes empty text here, because the export takes plain text rather
             // than an optional.
             const auto saved = ZORV_TRY(support::export_diagnostics_zip(*context.host, *context.core, args.record("page"),
                                                                         args.optional_text("dialogTitle").value_or("")));
             // No saved value is an answer of null, not an error; errors have already left through
             // ZORV_TRY. Both arms name the JSON type because the conditional needs one common
             // type.
             return saved ? nlohmann::ordered_json(*saved) : nlohmann::ordered_json(nullptr);
         }},
        {.name = "reveal_diagnostics", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             ZORV_TRY_VOID(support::reveal_diagnostics(*context.host));
             return Reply();
         }},
        {.name = "open_crash_report", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // The crash report belongs to the launch code, so this row only forwards to it and
             // turns a failure into the command's error.
             ZORV_TRY_VOID(launch::open_crash_report(*context.host, *context.core));
             return Reply();
         }},
        {.name = "repair_diagnostics", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             return nlohmann::ordered_json(game::repair_diagnostics(*context.core));
         }},
    };
}

}  // namespace zorv::commands
