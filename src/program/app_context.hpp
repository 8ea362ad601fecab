#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace zorv::program {

inline constexpr std::string_view product_name = "ZorvLauncher";
inline constexpr std::string_view identifier = "org.example.zorvlauncher";
inline constexpr std::string_view package_name = "zorv-launcher-next";
inline constexpr std::string_view package_description = "Zorv Launcher";

// What the page may load: its own files, pictures of the launcher's scheme and data and object
// URLs, the command transport; nothing from anywhere else.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: "
    "http://zorv.localhost zorv:; font-src 'self'; connect-src 'self' ipc: http://ipc.localhost data: blob:; "
    "media-src 'self' blob:";

// The fixed description the shell starts with: identity, the hidden frameless window "main", the
// policy, the embedded page, the window icon and where the page's storage lives.
[[nodiscard]] std::expected<shell::Context, std::string> build_app_context();

}  // namespace zorv::program
