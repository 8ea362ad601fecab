// The application core's own commands: start-up snapshot, settings, channels and small system calls.

#include "app/inline_commands.hpp"
#include "app/system_commands.hpp"
#include "base/try.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"

namespace zorv::commands {

using app::Args;
using app::CommandContext;
using app::Reply;
using app::Runs;
using enum app::ArgType;

// Publishes the core's own commands: the start-up snapshot, settings, release channels and small
// system calls. The rows are all sync, so the bodies are short calls into app. Only save_config
// defers its answer, until the store reports back through a callback; the others reply before
// returning. Commands with nothing to tell the page return an empty Reply, and those that change a
// setting return the resulting value.
std::vector<app::Command> core_commands() {
    return {
        {.name = "boot", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> { return app::boot(*context.core); }},
        {.name = "page_ready", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // The core is handed over as the pointer and not as a reference, unlike in most calls
             // of this table.
             app::page_ready(*context.host, context.core);
             return Reply();
         }},
        {.name = "save_config", .runs = Runs::sync, .args = {{"config", config}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The received config is copied into the deferred step, because args belongs to the
             // call that is about to return.
             return Reply::deferred([core = context.core, received = args.config("config")](app::Answer answer) {
                 // The answer is captured by value so that it can still be used when the callback
                 // runs after this step has ended.
                 app::save_config(*core, received, [answer](Result<config::Config> stored) {
                     // Returning here keeps the callback to a single answer, either the error or
                     // the config. On success the page gets the config that was stored, which it
                     // should use in place of the one it sent.
                     if (!stored) return answer(fail(std::move(stored.error())));
                     answer(Reply(stored->to_json()));
                 });
             });
         }},
        {.name = "set_game_channel", .runs = Runs::sync, .args = {{"channel", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The result is wrapped in ordered_json explicitly to reach Reply. An error from the
             // call leaves before that.
             return nlohmann::ordered_json(ZORV_TRY(app::set_game_channel(*context.core, args.text("channel"))));
         }},
        {.name = "set_launcher_channel", .runs = Runs::sync, .args = {{"channel", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             return nlohmann::ordered_json(ZORV_TRY(app::set_launcher_channel(*context.core, args.text("channel"))));
         }},
        {.name = "reset_settings", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             // The reply holds the settings as they stand after the reset, so the page can redraw
             // from it directly.
             return ZORV_TRY(app::reset_settings(*context.core)).to_json();
         }},
        {.name = "open_url", .runs = Runs::sync, .args = {{"url", text}},
         .body = [](const CommandContext& context, const Args& args) -> Result<Reply> {
             // The success value carries nothing, so only a failure is passed on.
             ZORV_TRY_VOID(app::open_url(*context.host, args.text("url")));
             return Reply();
         }},
        {.name = "machine", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> { return app::machine(*context.core); }},
        {.name = "ack_session", .runs = Runs::sync, .args = {},
         .body = [](const CommandContext& context, const Args&) -> Result<Reply> {
             return app::ack_session(*context.core);
         }},
    };
}

}  // namespace zorv::commands
