#pragma once

// Small text tests shared by the game files' code; private to src/game.

#include <algorithm>
#include <string>
#include <string_view>

namespace zorv::game::detail {

// Exactly 64 hexadecimal digits, in either case.
[[nodiscard]] inline bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace zorv::game::detail
