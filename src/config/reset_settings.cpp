/*
 * Builds a default record, copies the kept values into it, saves it and then puts it in place of
 * the stored one, all under one lock.
 */
#include "config/reset_settings.hpp"

#include "app/core.hpp"

namespace zorv::config {

Result<Config> reset_settings(Core& core) {
    auto stored = core.config.lock();  // held across the write so saves never interleave
    Config reset = Config::defaults();
    reset.gameRoot = stored->gameRoot;
    reset.gameChannel = stored->gameChannel;
    reset.launcherChannel = stored->launcherChannel;
    reset.language = stored->language;
    reset.welcomed = stored->welcomed;
    // A failed save returns before the assignment, so the settings in memory stay as they were.
    if (auto saved = save_config_file(reset); !saved) return fail(app_error_from_io("config.saveFailed", saved.error()));
    *stored = reset;
    return reset;
}

}  // namespace zorv::config
