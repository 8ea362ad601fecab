#pragma once

// The community commands' bodies: how the current account stands, its activity, announcements,
// the players online and code redemption. Each blocks; the commands run them on the pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/try.hpp"

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::community {

// {"mode","capabilities","account","supporter"}; remote failures become modes, never errors.
[[nodiscard]] nlohmann::ordered_json community_status(Core& core);
[[nodiscard]] Result<nlohmann::json> community_activity(Core& core);

// The web API's language code of a page language id; none leaves the parameter out.
[[nodiscard]] std::optional<std::string_view> announcement_language(std::string_view page_language);
[[nodiscard]] Result<nlohmann::json> announcements(std::string_view page_language);
[[nodiscard]] Result<nlohmann::json> announcement(std::string_view id, std::string_view page_language);
// A data URL of a PNG, JPEG, GIF or WebP picture.
[[nodiscard]] Result<std::string> announcement_image(std::string_view id, std::string_view image);
[[nodiscard]] Result<std::uint64_t> online_count();

// White space dropped, the first 64 characters kept, upper case; "redeem.invalid" for anything
// but ASCII letters, digits and "-", or nothing at all.
[[nodiscard]] Result<std::string> normalize_redeem_code(std::string_view typed);
[[nodiscard]] Result<nlohmann::json> redeem_preview(Core& core, std::string_view code);
[[nodiscard]] Result<nlohmann::json> redeem_code(Core& core, std::string_view code, std::optional<std::uint8_t> slot);

}  // namespace zorv::community

namespace zorv::community {

// The configs library and the player's favourites and backups: the site's answers unchanged.
[[nodiscard]] std::string query_pair(std::string_view key, std::string_view value);
[[nodiscard]] std::string community_list_query(std::string_view q, std::uint32_t page);
[[nodiscard]] std::string library_query(std::string_view q, std::uint32_t page, std::string_view tag,
                                        std::string_view version, std::string_view sort);
[[nodiscard]] Result<nlohmann::json> config_options();
[[nodiscard]] Result<nlohmann::json> config_library(std::string_view q, std::uint32_t page, std::string_view tag,
                                                    std::string_view version, std::string_view sort);
[[nodiscard]] Result<nlohmann::json> config_favorites(Core& core, std::string_view q, std::uint32_t page);
[[nodiscard]] Result<nlohmann::json> config_backups(Core& core, std::string_view q, std::uint32_t page);
[[nodiscard]] Result<nlohmann::json> config_favorite(Core& core, std::string_view id, bool on);

}  // namespace zorv::community
