#pragma once

// The launcher's list of recent changes, from its feed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv::net {
class HttpClient;
}

namespace zorv::support {

struct ChangelogEntry {
    std::string type;  // "add", "fix" or "remove"
    std::string text;  // trimmed
    bool operator==(const ChangelogEntry&) const = default;
};

// ZORV_CHANGELOG_URL when set, else the launcher web host's feed.
[[nodiscard]] std::string changelog_url();

// One element of "changelogs"; none for an element without a usable text.
[[nodiscard]] std::optional<ChangelogEntry> parse_changelog_entry(const nlohmann::json& element);
// The feed's body (none for 204); "changelog.failed" when it is not the expected document.
[[nodiscard]] Result<std::vector<ChangelogEntry>> parse_changelog(const std::optional<std::string>& body);

// "changelog": the feed's entries in its order.
[[nodiscard]] Result<std::vector<ChangelogEntry>> fetch_changelog();
[[nodiscard]] Result<std::vector<ChangelogEntry>> fetch_changelog(const net::HttpClient& client, std::string_view url);

[[nodiscard]] nlohmann::ordered_json changelog_json(const std::vector<ChangelogEntry>& entries);

}  // namespace zorv::support
