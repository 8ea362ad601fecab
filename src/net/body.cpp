#include <nlohmann/json.hpp>

#include "net/net.hpp"

namespace zorv::net {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

// Form encoding: letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX".
// Kept here because the module must not depend on the text helpers of another folder.
void append_form_encoded(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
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
        append_form_encoded(body.bytes, name);
        body.bytes += '=';
        append_form_encoded(body.bytes, value);
    }
    return body;
}

}  // namespace zorv::net
