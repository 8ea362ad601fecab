/*
 * Opens targets and shows files through the host, except inside an AppImage, where xdg-open is
 * started with a cleaned environment.
 */
#include "app/desktop.hpp"

#include <cstdlib>

#include "app/app_error.hpp"
#include "app/host.hpp"
#include "fs/environment.hpp"
#include "fs/process.hpp"

namespace zorv::app {
namespace {

// An APPDIR that is set but empty counts as not being in an AppImage.
bool inside_appimage() {
    const char* appdir = std::getenv("APPDIR");
    return appdir != nullptr && *appdir != '\0';
}

}  // namespace

std::expected<void, std::string> open_with_desktop(Host& host, const std::string& target) {
    if (!inside_appimage()) return host.open_with_default_handler(target);
    fs::Environment environment = fs::current_environment();
    fs::clean_appimage_env(environment);
    if (auto started = fs::start_detached("xdg-open", {target}, environment); !started)
        return std::unexpected(io_error_text(started.error()));
    return {};
}

std::expected<void, std::string> reveal_in_file_manager(Host& host, const std::filesystem::path& path) {
    // Only the folder is opened here; a path without a parent goes to the host.
    if (inside_appimage() && path.has_parent_path()) return open_with_desktop(host, path.parent_path().string());
    return host.show_in_file_manager(path);
}

}  // namespace zorv::app
