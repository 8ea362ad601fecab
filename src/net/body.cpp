#include <nlohmann/json.hpp>

#include "net/net.hpp"
#include "text/percent.hpp"

namespace zorv::net {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& header : headers)
        if (equal_ignoring_case(header.name, name)) return header.value;
    return std::nullopt;
}

Body json_body(const nlohmann::json& value) {
    return Body{"application/json", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Body form_body(std::span<const std::pair<std::string, std::string>> fields) {
    Body body{"application/x-www-form-urlencoded", {}};
    for (const auto& [name, value] : fields) {
        if (!body.bytes.empty()) body.bytes += '&';
        body.bytes += text::percent_encode(name);
        body.bytes += '=';
        body.bytes += text::percent_encode(value);
    }
    return body;
}

}  // namespace zorv::net
