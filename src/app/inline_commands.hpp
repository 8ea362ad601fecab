#pragma once

// The bodies of the core's own commands that the dispatcher runs inline on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "config/config.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::app {

// "boot": the page's start-up snapshot, keys in their fixed order (version, launcherBuildChannel,
// platform, config, gameRoot, defaultRoot, rootOverridden, accounts, launch, logs, session).
[[nodiscard]] nlohmann::ordered_json boot(Core& core);

// "page_ready": the page has painted; start what waits for it (the background account refresh).
void page_ready(Host& host, const std::shared_ptr<Core>& core);

// "save_config": stores the page's record, except the game folder and the two channels, which
// change only through their own commands. Sanitised; stored only after Config.json was written.
// Returns at once: the file is written on the settings' writer thread, after the changes asked
// for before, and `done` gets the stored record or "config.saveFailed" there.
void save_config(Core& core, config::Config received, std::function<void(Result<config::Config>)> done);

// "set_game_channel" / "set_launcher_channel": the channel text back. The file is written even
// when the channel does not change; what was found for the old channel is dropped.
[[nodiscard]] Result<std::string> set_game_channel(Core& core, std::string_view channel);
[[nodiscard]] Result<std::string> set_launcher_channel(Core& core, std::string_view channel);

// "reset_settings": every key back to its default except the game folder, both channels, the
// language and the first-run mark; stored only after Config.json was written. Allowed while any
// job runs.
[[nodiscard]] Result<config::Config> reset_settings(Core& core);

}  // namespace zorv::app
