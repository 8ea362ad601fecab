#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::shell {

// The page's own origin: the embedded assets, and the command transport under /__zorv/.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://localhost";

// Where a request to the transport goes: POST app://localhost/__zorv/<kind>/<name>.
struct TransportTarget {
    enum class Kind {
        Invoke,  // a JSON call
        Raw,     // a raw-body call starts; its reply answers this request
        Body,    // one part of a raw body, named by the upload's id
        Window,  // a window control
    };
    Kind kind;
    std::string name;
};

// The target of a request path, or none for a path outside the transport or a name that is not
// a plain command name (letters, digits, "_", "-", ".", ":" after percent-decoding).
[[nodiscard]] std::optional<TransportTarget> parse_transport_path(std::string_view path);

// Whether a transport request says it comes from the page: its Origin header is the page's own
// origin, or, when it has none, its Referer is an address of the page. WebKitGTK hands a custom
// scheme the page's own requests without an Origin header, so the Referer has to stand in; a
// request that names neither is refused.
[[nodiscard]] bool is_page_request(const std::optional<std::string>& origin, const std::optional<std::string>& referer);

// True when the address is a document of the page's own origin.
[[nodiscard]] bool is_app_address(std::string_view uri);

// The asset path that a request path asks for ("/" is the document "/index.html").
[[nodiscard]] std::string asset_path_for(std::string_view request_path);

// Whether HTTP can carry the header as it is: a token for a name, no line break or other control
// character in the value. A response the application built with any other header becomes a 500.
[[nodiscard]] bool is_valid_http_header(std::string_view name, std::string_view value);

}  // namespace zorv::shell
