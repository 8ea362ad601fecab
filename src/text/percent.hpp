#pragma once

#include <string>
#include <string_view>

namespace zorv::text {

// Form-body, query and file-name encoding: unreserved ASCII kept, every other byte as upper-case %XX.
[[nodiscard]] std::string percent_encode(std::string_view text);

// Lenient: a "%" without two hex digits stays, "+" is a space; the result is read as lossy UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace zorv::text
