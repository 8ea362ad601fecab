#pragma once

#include <string_view>

namespace zorv {

inline constexpr std::string_view LAUNCHER_VERSION = "2.0.9";
// The channel this build was made for, not the configured update channel.
inline constexpr std::string_view BUILD_CHANNEL = "stable";
inline constexpr std::string_view PLATFORM = "linux-x64";
inline constexpr std::string_view USER_AGENT = "ZorvLauncher/2.0.9";

}  // namespace zorv
