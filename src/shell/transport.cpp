/*
 * Judges requests to the page's own scheme from their strings alone and keeps no state. A path
 * becomes a kind and a checked name, Origin and Referer are compared with the page's origin, and
 * headers are tested for what HTTP can carry. The functions can be called in any order.
 */
#include "shell/transport.hpp"

#include <algorithm>

#include "text/percent.hpp"

namespace zorv::shell {
namespace {

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

}  // namespace

std::optional<TransportTarget> parse_transport_path(std::string_view path) {
    static constexpr std::pair<std::string_view, TransportTarget::Kind> prefixes[] = {
        {"/__zorv/invoke/", TransportTarget::Kind::Invoke},
        {"/__zorv/raw/", TransportTarget::Kind::Raw},
        {"/__zorv/body/", TransportTarget::Kind::Body},
        {"/__zorv/window/", TransportTarget::Kind::Window},
    };
    for (const auto& [prefix, kind] : prefixes) {
        if (!path.starts_with(prefix)) continue;
        // The checks run on the decoded name, so an escaped slash (%2F) is refused like a plain
        // one.
        auto name = text::percent_decode_strict(path.substr(prefix.size()));
        if (!name || name->empty() || name->size() > 128 || !std::ranges::all_of(*name, is_name_character))
            return std::nullopt;
        return TransportTarget{kind, std::move(*name)};
    }
    return std::nullopt;
}

bool is_page_request(const std::optional<std::string>& origin, const std::optional<std::string>& referer) {
    // An Origin that is present decides alone; a good Referer does not make up for a wrong one.
    if (origin) return *origin == app_origin;
    return referer && is_app_address(*referer);
}

bool is_app_address(std::string_view uri) {
    // The slash must follow at once, or a host such as localhost2 would pass.
    return uri.starts_with(app_origin) && uri.size() > app_origin.size() && uri[app_origin.size()] == '/';
}

std::string asset_path_for(std::string_view request_path) {
    if (request_path.empty() || request_path == "/") return "/index.html";
    return std::string(request_path);
}

bool is_valid_http_header(std::string_view name, std::string_view value) {
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={}";
    if (name.empty()) return false;
    for (const unsigned char c : name)
        if (c <= 32 || c >= 127 || separators.find(static_cast<char>(c)) != std::string_view::npos) return false;
    // As unsigned, bytes from 128 up pass; as signed they would fall below 32.
    for (const unsigned char c : value)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

}  // namespace zorv::shell
