#pragma once

// The desktop opener for a launcher running inside an AppImage, where the shell's own opener
// would hand the image's libraries to the browser.

#include <expected>
#include <string>
#include <system_error>

namespace zorv::os {

// APPDIR is set and not empty.
[[nodiscard]] bool inside_appimage();

// Starts "xdg-open" with the target and with the image's own entries taken out of the
// environment; returns without waiting for it.
[[nodiscard]] std::expected<void, std::error_code> open_with_xdg_open(const std::string& target);

}  // namespace zorv::os
