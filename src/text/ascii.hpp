#pragma once

// Case rules of protocol text (hashes, host and header names, file extensions), where only the
// ASCII letters have a case, and its hexadecimal digits.

#include <string>
#include <string_view>

namespace zorv::text {

[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A..Z lowered; every other byte as it is.
[[nodiscard]] std::string ascii_lower(std::string_view text);

[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The value of a hexadecimal digit of either case, or -1 for anything else.
[[nodiscard]] constexpr int hex_digit_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

}  // namespace zorv::text
