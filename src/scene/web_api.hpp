#pragma once

// The community site's public web API as the home scene reads it: the base address, a GET with a
// byte limit, and the identifier check for URL paths. Plain requests without credentials; the
// community client offers the same three operations and replaces these once it is in place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorv::scene::web {

struct ApiAnswer {
    std::string body;          // never longer than the caller's limit
    std::uint16_t status = 0;
    std::string content_type;  // empty when absent or holding anything but tabs and visible ASCII
};

// ZORV_WEB_API_URL when set, else the site's own base; without trailing "/".
[[nodiscard]] std::string web_api_base();

// 1 to 64 ASCII letters, digits or "-"; anything else is "community.failed".
[[nodiscard]] Result<std::string> check_id(std::string_view id);

// Any status is an answer; a refused URL, a transport failure or a body over `limit` bytes is
// "community.unavailable" with a detail.
[[nodiscard]] Result<ApiAnswer> http_get(std::string_view url, std::string_view accept, std::size_t limit);

}  // namespace zorv::scene::web
