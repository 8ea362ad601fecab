#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zorv::config {

struct Config;

// Where the launcher keeps its files. Every function reads the environment afresh on each call.
[[nodiscard]] std::filesystem::path home_dir();
[[nodiscard]] std::filesystem::path data_root();
[[nodiscard]] std::filesystem::path cache_dir();
[[nodiscard]] std::filesystem::path config_dir();

// The effective game root for a configuration the caller holds or copied: ZORV_GAME_ROOT, else
// the configured absolute folder, else the default.
[[nodiscard]] std::filesystem::path game_root_for(const Config& config);
[[nodiscard]] std::filesystem::path default_game_root();

// Lexical only: "." dropped, ".." takes back the previous component (never above the root),
// repeated and trailing separators vanish; symbolic links are not resolved.
[[nodiscard]] std::filesystem::path normalize_path(const std::filesystem::path& path);

}  // namespace zorv::config
