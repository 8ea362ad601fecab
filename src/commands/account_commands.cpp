// Accounts and sign-in.

#include "accounts/account_commands.hpp"
#include "accounts/login.hpp"
#include "base/try.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "core/host.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

namespace {

Result<Reply> accounts_reply(Result<accounts::AccountsView> outcome) {
    if (!outcome) return fail(std::move(outcome.error()));
    return Reply(outcome->to_json());
}

// A change of the store runs on the window's thread unless its save may first have to wait on the
// Secret Service (a desktop prompt can take minutes): then it runs on the blocking pool once the
// key is settled, with no lock held meanwhile, and the page is answered from there.
Result<Reply> change_accounts(const CommandContext& context, std::function<Result<accounts::AccountsView>()> change) {
    // The guard is a temporary that is gone at the end of this statement, so change() does not run
    // under the lock taken here.
    const bool may_wait = accounts::save_may_ask_keyring(*context.core->accounts.lock());
    if (!may_wait) return accounts_reply(change());
    // The work may run after this call has returned, so it owns its copies of the host and the
    // change and does not hold on to the context reference.
    return Reply::deferred([host = context.host, change = std::move(change)](app::Answer answer) {
        host->spawn_blocking(
            [change, answer] {
                // The key is settled before change() runs, so that the wait for the keyring is
                // over by the time the store is saved.
                accounts::settle_account_key();
                answer(accounts_reply(change()));
            },
            [answer](std::optional<std::string> failure) {
                // The work answers for itself when it completes, whether the change succeeded or
                // was refused. This callback speaks up only when a failure is reported, which
                // keeps the page from being answered twice.
                if (failure) answer(fail(app::unknown_failure(*failure)));
            });
    });
}

}  // namespace

// Arguments flagged true may be left out and are read with optional_text; the others are read with
// text. Commands marked sync can still answer later, through the deferred reply of
// change_accounts.
std::vector<app::Command> account_commands() {
    return {
        {.name = "login_microsoft", .runs = Runs::async, .args = {{"expected", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return accounts_reply(
                 accounts::microsoft_sign_in(*context.host, *context.core, args.optional_text("expected")));
         }},
        {.name = "cancel_login", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             accounts::cancel_login(*context.core);
             return Reply(nlohmann::ordered_json(nullptr));
         }},
        {.name = "pick_skin", .runs = Runs::async, .args = {{"dialogTitle", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             const auto picked = ZORV_TRY(accounts::pick_skin(*context.host, args.optional_text("dialogTitle").value_or("")));
             // No pick is not an error: the page gets null, while a real failure has already been
             // returned by ZORV_TRY.
             if (!picked) return Reply(nlohmann::ordered_json(nullptr));
             nlohmann::ordered_json reply = nlohmann::ordered_json::object();
             reply["path"] = picked->path;
             reply["name"] = picked->name;
             return reply;
         }},
        {.name = "add_offline_account", .runs = Runs::sync, .args = {{"name", text}, {"skinPath", text, true}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The name is judged before anything else, even while the store would have to wait.
             if (!accounts::is_offline_name(args.text("name"))) return fail(app_error("login.invalidName"));
             // Name and skin path are captured by value, because args is a reference that a
             // deferred change could outlive.
             return change_accounts(context, [core = context.core, name = args.text("name"),
                                              skin = args.optional_text("skinPath")] {
                 return accounts::add_offline_account(*core, name, skin);
             });
         }},
        {.name = "switch_account", .runs = Runs::sync, .args = {{"name", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The host is captured as well, since switch_account needs it besides the core; the
             // change may run on the window's thread or on the blocking pool.
             return change_accounts(context, [core = context.core, host = context.host, name = args.text("name")] {
                 return accounts::switch_account(*host, core, name);
             });
         }},
        {.name = "remove_account", .runs = Runs::sync, .args = {{"name", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // Removal takes the same route as adding and switching, so a save that may prompt for
             // the keyring does not hold up the window.
             return change_accounts(context, [core = context.core, name = args.text("name")] {
                 return accounts::remove_account(*core, name);
             });
         }},
    };
}

}  // namespace zorv::commands
