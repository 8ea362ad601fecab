#pragma once

// The game's cape selection file: a Java-properties file in the client's own folder that tells the
// game which cape each player wears. Lines that are not the launcher's own pass through byte for
// byte; the file is only ever replaced whole.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "capes/records.hpp"

namespace zorv::capes {

// <game root>/game/zorv/cape-selections.properties
[[nodiscard]] std::filesystem::path cape_selections_path(const std::filesystem::path& game_root);

// The file's bytes; empty when nothing is there. Any other failure (unreadable, over its limit, a
// link to nothing) is an error, so a rewrite never drops what it could not read.
[[nodiscard]] std::expected<std::string, std::error_code> read_properties_file(const std::filesystem::path& game_root);

// One line's entry (key, value), both UTF-8, escapes read; none for blank and comment lines.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_properties_line(std::string_view line);

// The value of "<uuid>.selected", first match; none when absent or the file cannot be read.
[[nodiscard]] std::optional<std::string> read_cape_selection(const std::filesystem::path& game_root,
                                                             std::string_view uuid);

// Removes every "<uuid>.selected" and "<uuid>.local.selected" line and appends the new one. Wears
// take turns around the whole read-change-write.
[[nodiscard]] std::expected<void, std::error_code> write_cape_selection(const std::filesystem::path& game_root,
                                                                        std::string_view uuid, std::string_view value);

// The escaped form of a value as written after "=".
[[nodiscard]] std::string escape_property_value(std::string_view value);

// Cape key -> the value the game reads ("custom:x" -> "library:x", "follow" -> "official", ...).
[[nodiscard]] std::string game_selection_value(std::string_view cape_key);
// The file's value -> the worn cape key; only the active id of the official capes is read.
[[nodiscard]] std::string selection_to_key(const std::optional<std::string>& value, const OfficialCapes* official);

}  // namespace zorv::capes
