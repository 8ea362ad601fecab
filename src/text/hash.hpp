#pragma once

#include <string>
#include <string_view>

namespace zorv::text {

// Two lower-case hex digits per byte, in order.
[[nodiscard]] std::string to_hex_lower(std::string_view bytes);

// SHA-256 of the bytes as 64 lower-case hex digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace zorv::text
