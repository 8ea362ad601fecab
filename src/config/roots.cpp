/*
 * Works out the launcher's folders from environment variables with fixed fallbacks, and tidies
 * paths purely as text. The cache and config folders hang off data_root, so ZORV_DATA_ROOT moves
 * both; the game folder is resolved separately and does not follow it.
 */
#include "config/roots.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "os/environment.hpp"
#include "text/utf8.hpp"

namespace zorv::config {
namespace {

constexpr std::string_view game_folder_name = ".zorvclient-qel";

}  // namespace

// USERPROFILE wins over HOME. With neither set, paths built on this are relative to the current
// folder.
std::filesystem::path home_dir() {
    if (auto home = os::env_string("USERPROFILE")) return *home;
    if (auto home = os::env_string("HOME")) return *home;
    return ".";
}

std::filesystem::path data_root() {
    if (auto root = os::env_string("ZORV_DATA_ROOT")) return *root;
    // A relative XDG_DATA_HOME is ignored, whereas ZORV_DATA_ROOT is taken as it stands.
    if (auto xdg = os::env_string("XDG_DATA_HOME"); xdg && xdg->starts_with('/'))
        return std::filesystem::path(*xdg) / "zorvlauncher";
    return home_dir() / ".local" / "share" / "zorvlauncher";
}

std::filesystem::path cache_dir() { return data_root() / "cache"; }

std::filesystem::path config_dir() { return data_root() / "config"; }

std::filesystem::path game_root_for(const config::Config& config) {
    if (auto root = os::env_string("ZORV_GAME_ROOT")) return normalize_path(*root);
    // Trimmed and checked again because the configuration passed in need not have been sanitized.
    const std::string_view configured = text::trim_whitespace(config.gameRoot);
    if (configured.starts_with('/')) return normalize_path(std::string(configured));
    return default_game_root();
}

std::filesystem::path default_game_root() {
    if (auto appdata = os::env_string("APPDATA")) return std::filesystem::path(*appdata) / game_folder_name;
    return home_dir() / game_folder_name;
}

// "/a//b/../c/" becomes "/a/c", "a/../../b" becomes "../b", and "/.." stays "/".
std::filesystem::path normalize_path(const std::filesystem::path& path) {
    // The parts are views into `path`, not copies, so they hold only as long as it does.
    const std::string_view text = path.native();
    const bool absolute = text.starts_with('/');
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    // Without a further slash `end` is the text's size, and the step past it ends the loop.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('/', at), text.size());
        const std::string_view part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);  // a relative path may climb above its start; keep that
            continue;
        }
        parts.push_back(part);
    }
    std::filesystem::path out = absolute ? "/" : "";
    for (std::string_view part : parts) out /= part;
    if (out.empty()) out = ".";  // the current folder, not an empty path that joins oddly
    return out;
}

}  // namespace zorv::config
