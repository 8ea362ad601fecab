#pragma once

// The account's own Minecraft capes through the online service (called with the Minecraft access
// token, not the session's bearer), the activation settled by reading the list again when its
// outcome is uncertain, and cape textures from the texture service.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts/refresh.hpp"
#include "base/error.hpp"
#include "capes/online/session.hpp"
#include "capes/records.hpp"
#include "net/net.hpp"

namespace zorv::capes {

[[nodiscard]] Result<CapeAnswer> official_capes_request(const accounts::OnlineIdentity& identity, net::Method method,
                                                        std::string_view suffix,
                                                        const std::optional<nlohmann::json>& body);
// Any failure gives none.
[[nodiscard]] std::optional<OfficialCapes> fetch_official_capes(const accounts::OnlineIdentity& identity);
[[nodiscard]] Status activate_official_cape(const accounts::OnlineIdentity& identity, std::string_view cape_id);
// The PNG bytes, unchecked; the caller keeps and checks its cache.
[[nodiscard]] Result<std::string> fetch_texture(std::string_view hash);

}  // namespace zorv::capes
