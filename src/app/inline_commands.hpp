#pragma once

// The bodies of the core's own commands that the dispatcher runs inline on the main thread.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "config/config.hpp"

namespace zorv {
struct Core;
}

namespace zorv::app {

class Host;

// "boot": the page's start-up snapshot, keys in their fixed order (version, launcherBuildChannel,
// platform, config, gameRoot, defaultRoot, rootOverridden, accounts, launch, logs, session).
[[nodiscard]] nlohmann::ordered_json boot(Core& core);

// "page_ready": the page has painted; start what waits for it (the background account refresh).
void page_ready(Host& host, const std::shared_ptr<Core>& core);

// "save_config": stores the page's record, except the game folder and the two channels, which
// change only through their own commands. Sanitised; stored only after Config.json was written.
[[nodiscard]] Result<config::Config> save_config(Core& core, config::Config received);

// "set_game_channel" / "set_launcher_channel": the channel text back. The file is written even
// when the channel does not change; what was found for the old channel is dropped.
[[nodiscard]] Result<std::string> set_game_channel(Core& core, std::string_view channel);
[[nodiscard]] Result<std::string> set_launcher_channel(Core& core, std::string_view channel);

}  // namespace zorv::app
