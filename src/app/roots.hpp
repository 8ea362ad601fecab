#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_error.hpp"

namespace zorv {
struct Core;
namespace config {
struct Config;
}
}  // namespace zorv

namespace zorv::app {

// The variable's value with white space trimmed; none when unset, not valid UTF-8, or blank.
// Read afresh on every call, like every function here.
[[nodiscard]] std::optional<std::string> env_string(const char* name);

[[nodiscard]] std::filesystem::path home_dir();
[[nodiscard]] std::filesystem::path data_root();
[[nodiscard]] std::filesystem::path cache_dir();
[[nodiscard]] std::filesystem::path config_dir();

// The effective game root; takes the configuration lock for its whole run.
[[nodiscard]] std::filesystem::path game_root(Core& core);
// The same rule for a configuration the caller already holds or copied.
[[nodiscard]] std::filesystem::path game_root_for(const config::Config& config);
[[nodiscard]] std::filesystem::path default_game_root();

// Lexical only: "." dropped, ".." takes back the previous component (never above the root),
// repeated and trailing separators vanish; symbolic links are not resolved.
[[nodiscard]] std::filesystem::path normalize_path(const std::filesystem::path& path);

// "launch.alreadyRunning" while a launch is starting or a game session runs. A test, not a
// reservation: every command that changes files of the game folder calls it first.
[[nodiscard]] Status ensure_game_not_running(Core& core);

}  // namespace zorv::app
