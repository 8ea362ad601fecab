#pragma once

// The capes view: what the page's cape panel shows, built from the online cape library, the
// account's official capes and the built-in capes in the client jar (or, for accounts without the
// library, the game's selection file); Core's last view and the per-account view cache.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "capes/records.hpp"
#include "capes/service.hpp"
#include "core/account_state.hpp"

namespace zorv {
struct Core;
}

namespace zorv::capes {

[[nodiscard]] Result<CapesView> capes_view(Core& core, bool refresh);
// Reads the online sources now; every failure ends in a view of mode "unavailable".
[[nodiscard]] CapesView refresh_capes_view(Core& core, const accounts::Account& account);
[[nodiscard]] CapesView fallback_capes_view(bool jar_present, ViewMode mode);
[[nodiscard]] CapesView library_capes_view(const CapeLibrary& library, const OfficialCapes& official, bool jar_present);
[[nodiscard]] std::optional<OfficialCapes> official_capes_for_view(const std::optional<OfficialCapes>& fetched,
                                                                   const CapeLibrary& library);

[[nodiscard]] Item special_cape_item(std::string_view key, std::optional<std::string> version);
[[nodiscard]] std::vector<Item> official_cape_items(const OfficialCapes& official);
[[nodiscard]] std::vector<Item> builtin_cape_items();
[[nodiscard]] std::optional<Item> parse_builtin_key(std::string_view path);
void add_worn_builtin_item(std::vector<Item>& items, std::string_view worn);

[[nodiscard]] std::filesystem::path client_jar_path(Core& core);
[[nodiscard]] bool client_jar_present(Core& core);
void store_capes_view(Core& core, const accounts::Account& account, const CapesView& view);
[[nodiscard]] std::optional<CapesView> read_cached_capes_view(Core& core, const accounts::Account& account);
[[nodiscard]] std::filesystem::path capes_view_cache_path(std::string_view uuid);
[[nodiscard]] std::string account_cape_uuid(const accounts::Account& account);

}  // namespace zorv::capes
