#pragma once

#include "app/app_error.hpp"
#include "config/config.hpp"

namespace zorv {
struct Core;
}

namespace zorv::config {

// The body of "reset_settings": every key back to its default except the game folder, both
// channels, the language and the first-run mark; stored only after Config.json was written.
// Allowed while any job runs.
[[nodiscard]] Result<Config> reset_settings(Core& core);

}  // namespace zorv::config
