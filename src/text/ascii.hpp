#pragma once

// Case rules of protocol text (hashes, host and header names, file extensions), where only the
// ASCII letters have a case.

#include <string>
#include <string_view>

namespace zorv::text {

[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A..Z lowered; every other byte as it is.
[[nodiscard]] std::string ascii_lower(std::string_view text);

[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace zorv::text
