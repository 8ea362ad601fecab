/*
 * Tells from APPDIR whether the process runs inside an AppImage, and starts xdg-open detached with
 * an environment cleaned just for that child.
 */
#include "os/desktop.hpp"

#include <cstdlib>

#include "os/environment.hpp"
#include "os/process.hpp"

namespace zorv::os {

bool inside_appimage() {
    const char* appdir = std::getenv("APPDIR");
    return appdir != nullptr && *appdir != '\0';
}

std::expected<void, std::error_code> open_with_xdg_open(const std::string& target) {
    Environment environment = current_environment();
    clean_appimage_env(environment);
    return start_detached("xdg-open", {target}, environment);
}

}  // namespace zorv::os
