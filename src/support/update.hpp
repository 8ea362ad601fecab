#pragma once

// The launcher update check: the stable feed, the beta launcher manifest, the version comparison
// and the choice of the update on offer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::support {

inline constexpr std::string_view build_channel = "stable";
inline constexpr std::string_view build_platform = "linux-x64";

struct Installer {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const Installer&) const = default;
};

struct InstallerObject {
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const InstallerObject&) const = default;
};

struct UpdateInfo {
    std::string latestVersion;
    std::optional<std::string> platform;
    bool required = false;
    std::string downloadUrl;
    std::string sha256;
    std::uint64_t size = 0;
    std::vector<std::string> changelog;
    std::optional<Installer> installer;
    std::optional<InstallerObject> installerObject;
    std::string currentVersion;
    std::string channel;
    std::string currentChannel;
    std::optional<std::uint64_t> installerSize;
    std::optional<std::string> accountKey;
    bool operator==(const UpdateInfo&) const = default;
};

// A source's answer; "update.checkFailed" with "Invalid launcher update manifest" or "Launcher
// update platform mismatch".
[[nodiscard]] Result<UpdateInfo> parse_update_info(std::string_view text);

// Digit runs compared as numbers, a missing run counting as 0.
[[nodiscard]] bool version_greater(std::string_view a, std::string_view b);
// A is newer than B; between equal numbers a stable build is newer than a beta one.
[[nodiscard]] bool compare_versions(std::string_view a, std::string_view channel_a, std::string_view b,
                                    std::string_view channel_b);

// 64 hexadecimal digits, either case.
[[nodiscard]] bool is_sha256_text(std::string_view text);

// The feed's address with "current" and "platform" added to its query.
[[nodiscard]] std::string stable_feed_url();

// One source's outcome: its update, its error, or neither.
struct SourceAnswer {
    std::string source;  // "stable" or "beta"
    std::optional<UpdateInfo> update;
    std::optional<AppError> error;
};
// The update on offer from the sources' answers (stable first), or the error to reply, or none.
[[nodiscard]] Result<std::optional<UpdateInfo>> choose_update(std::vector<SourceAnswer> answers);

// The page's form of an update.
[[nodiscard]] nlohmann::ordered_json update_info_json(const UpdateInfo& info);

// "check_update": the update on offer, stored as the found update, or null.
[[nodiscard]] Result<std::optional<UpdateInfo>> check_for_update(Host& host, Core& core);

}  // namespace zorv::support
