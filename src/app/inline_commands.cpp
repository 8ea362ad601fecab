#include "app/inline_commands.hpp"

#include "accounts/accounts.hpp"
#include "accounts/refresh.hpp"
#include "base/try.hpp"
#include "base/version.hpp"
#include "config/config.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/store.hpp"
#include "os/environment.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::app {
namespace {

using ordered_json = nlohmann::ordered_json;


bool is_channel(std::string_view channel) { return channel == "stable" || channel == "beta"; }

// A launch that has ended is not "current" for a page that starts now.
ordered_json current_launch(const std::optional<ordered_json>& event) {
    if (!event || !event->is_object()) return nullptr;
    const auto type = event->find("type");
    if (type != event->end() && type->is_string() && (*type == "exited" || *type == "failed")) return nullptr;
    return *event;
}

Result<config::Config> stored_or_failed(ConfigWrites::Outcome outcome) {
    if (!outcome) return fail(fs::store_error("config.saveFailed", config::config_file_path(), outcome.error()));
    return std::move(*outcome);
}

}  // namespace

ordered_json boot(Core& core) {
    const config::Config config = core.config.copy();

    auto launch = core.launch.lock();  // held while the roots and the accounts are read
    const std::filesystem::path root = game_root(core);
    const std::filesystem::path default_root = config::default_game_root();
    const bool overridden = os::env_string("ZORV_GAME_ROOT").has_value();
    auto accounts = core.accounts.lock();
    const ordered_json accounts_view = accounts::AccountsView::build(*accounts).to_json();

    ordered_json logs = ordered_json::array();
    for (const auto& line : launch->lines) {
        ordered_json entry = ordered_json::object();
        entry["cls"] = line.cls;
        entry["text"] = line.text;
        logs.push_back(std::move(entry));
    }
    ordered_json snapshot = ordered_json::object();
    snapshot["version"] = LAUNCHER_VERSION;
    snapshot["launcherBuildChannel"] = BUILD_CHANNEL;
    snapshot["platform"] = PLATFORM;
    snapshot["config"] = config.to_json();
    snapshot["gameRoot"] = text::path_text(root);
    snapshot["defaultRoot"] = text::path_text(default_root);
    snapshot["rootOverridden"] = overridden;
    snapshot["accounts"] = accounts_view;
    snapshot["launch"] = current_launch(launch->current_event);
    snapshot["logs"] = std::move(logs);
    snapshot["session"] = launch->last_session ? ordered_json(*launch->last_session) : ordered_json(nullptr);
    return snapshot;
}

void page_ready(Host& host, const std::shared_ptr<Core>& core) { accounts::start_account_refresh(host, core); }

void save_config(Core& core, config::Config received, std::function<void(Result<config::Config>)> done) {
    // The game folder and the channels are taken from the stored record when the write happens, so
    // a change of them that was asked for earlier is never undone by this save.
    core.config_writes.apply_later(
        [received = std::move(received)](config::Config& record) {
            config::Config changed = received;
            changed.gameRoot = record.gameRoot;
            changed.gameChannel = record.gameChannel;
            changed.launcherChannel = record.launcherChannel;
            changed.sanitize();
            record = std::move(changed);
        },
        [done = std::move(done)](ConfigWrites::Outcome outcome) { done(stored_or_failed(std::move(outcome))); });
}

Result<std::string> set_game_channel(Core& core, std::string_view channel) {
    if (!is_channel(channel)) return fail(app_error("config.saveFailed"));
    auto busy = core.busy.hold();  // no job may start while the channel changes
    ZORV_TRY_VOID(busy.test(Starter::set_game_channel));
    ZORV_TRY_VOID(stored_or_failed(
        core.config_writes.apply([&](config::Config& record) { record.gameChannel = std::string(channel); })));
    // The stored check and repair were made against the other channel's manifest.
    core.repair.lock()->clear_results();
    return std::string(channel);
}

Result<std::string> set_launcher_channel(Core& core, std::string_view channel) {
    if (!is_channel(channel)) return fail(app_error("config.saveFailed"));
    auto busy = core.busy.hold();
    ZORV_TRY_VOID(busy.test(Starter::set_launcher_channel));
    ZORV_TRY_VOID(stored_or_failed(
        core.config_writes.apply([&](config::Config& record) { record.launcherChannel = std::string(channel); })));
    // A check that read the old channel sees the new generation and drops what it found.
    auto update = core.update.lock();
    update->found.reset();
    ++update->generation;
    return std::string(channel);
}

Result<config::Config> reset_settings(Core& core) {
    return stored_or_failed(core.config_writes.apply([](config::Config& record) {
        config::Config reset = config::Config::defaults();
        reset.gameRoot = record.gameRoot;
        reset.gameChannel = record.gameChannel;
        reset.launcherChannel = record.launcherChannel;
        reset.language = record.language;
        reset.welcomed = record.welcomed;
        record = std::move(reset);
    }));
}

}  // namespace zorv::app
