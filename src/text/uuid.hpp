#pragma once

// The text forms of player UUIDs: the dashed lower-case form everything stores and compares, and
// the UUID the game gives an offline player.

#include <optional>
#include <string>
#include <string_view>

namespace zorv::text {

// Dashes removed wherever they stand, letters lowered; 32 hex digits then come back grouped
// 8-4-4-4-12. None for anything else.
[[nodiscard]] std::optional<std::string> normalize_uuid(std::string_view text);

// Already exactly in the dashed lower-case form (36 characters), so it may go into a path as is.
[[nodiscard]] bool is_dashed_uuid(std::string_view text);

// The name-based (version 3) UUID of "OfflinePlayer:" + name, without a namespace.
[[nodiscard]] std::string offline_uuid(std::string_view player_name);

}  // namespace zorv::text
