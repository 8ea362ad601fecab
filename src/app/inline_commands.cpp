#include "app/inline_commands.hpp"

#include "accounts/accounts.hpp"
#include "accounts/refresh.hpp"
#include "app/core.hpp"
#include "app/roots.hpp"
#include "app/try.hpp"
#include "app/version.hpp"
#include "text/utf8.hpp"

namespace zorv::app {
namespace {

using ordered_json = nlohmann::ordered_json;

std::string path_text(const std::filesystem::path& path) { return text::decode_utf8_lossy(path.native()); }

bool is_channel(std::string_view channel) { return channel == "stable" || channel == "beta"; }

// A launch that has ended is not "current" for a page that starts now.
ordered_json current_launch(const std::optional<nlohmann::json>& event) {
    if (!event || !event->is_object()) return nullptr;
    const auto type = event->find("type");
    if (type != event->end() && type->is_string() && (*type == "exited" || *type == "failed")) return nullptr;
    return ordered_json(*event);
}

// Writes the changed record first; the stored one changes only once the file holds it.
Status store_config(Locked<config::Config>::Access& stored, config::Config changed) {
    if (auto saved = config::save_config_file(changed); !saved)
        return fail(app_error_from_io("config.saveFailed", saved.error()));
    *stored = std::move(changed);
    return {};
}

}  // namespace

ordered_json boot(Core& core) {
    const config::Config config = core.config.copy();

    auto launch = core.launch.lock();  // held while the roots and the accounts are read
    const std::filesystem::path root = game_root(core);
    const std::filesystem::path default_root = default_game_root();
    const bool overridden = env_string("ZORV_GAME_ROOT").has_value();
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
    snapshot["gameRoot"] = path_text(root);
    snapshot["defaultRoot"] = path_text(default_root);
    snapshot["rootOverridden"] = overridden;
    snapshot["accounts"] = accounts_view;
    snapshot["launch"] = current_launch(launch->current_event);
    snapshot["logs"] = std::move(logs);
    snapshot["session"] = launch->last_session ? ordered_json(*launch->last_session) : ordered_json(nullptr);
    return snapshot;
}

void page_ready(Host& host, const std::shared_ptr<Core>& core) { accounts::start_account_refresh(host, core); }

Result<config::Config> save_config(Core& core, config::Config received) {
    auto stored = core.config.lock();  // held across the write: saves never interleave
    received.gameRoot = stored->gameRoot;
    received.gameChannel = stored->gameChannel;
    received.launcherChannel = stored->launcherChannel;
    received.sanitize();
    ZORV_TRY_VOID(store_config(stored, received));
    return received;
}

Result<std::string> set_game_channel(Core& core, std::string_view channel) {
    if (!is_channel(channel)) return fail(app_error("config.saveFailed"));
    auto busy = core.busy.hold();  // no job may start while the channel changes
    ZORV_TRY_VOID(busy.test(Starter::set_game_channel));
    {
        auto stored = core.config.lock();
        config::Config changed = *stored;
        changed.gameChannel = std::string(channel);
        ZORV_TRY_VOID(store_config(stored, std::move(changed)));
    }
    // The stored check and repair were made against the other channel's manifest.
    core.repair.lock()->clear_results();
    return std::string(channel);
}

Result<std::string> set_launcher_channel(Core& core, std::string_view channel) {
    if (!is_channel(channel)) return fail(app_error("config.saveFailed"));
    auto busy = core.busy.hold();
    ZORV_TRY_VOID(busy.test(Starter::set_launcher_channel));
    auto stored = core.config.lock();
    config::Config changed = *stored;
    changed.launcherChannel = std::string(channel);
    ZORV_TRY_VOID(store_config(stored, std::move(changed)));
    {
        // Still under the configuration lock: a check that read the old channel sees the new
        // generation and drops what it found.
        auto update = core.update.lock();
        update->found.reset();
        ++update->generation;
    }
    return std::string(channel);
}

}  // namespace zorv::app
