#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::text {

// Form-body, query and file-name encoding: unreserved ASCII kept, every other byte as upper-case %XX.
[[nodiscard]] std::string percent_encode(std::string_view text);

// Lenient: a "%" without two hex digits stays, "+" is a space; the result is read as lossy UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

// Strict: every "%" must be followed by two hex digits, "+" stays; raw bytes, not checked as UTF-8.
[[nodiscard]] std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace zorv::text
