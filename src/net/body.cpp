/*
 * Looks up a header by name and builds JSON and form request bodies together with their content
 * types.
 */
#include <nlohmann/json.hpp>

#include "net/net.hpp"
#include "text/ascii.hpp"
#include "text/percent.hpp"

namespace zorv::net {

namespace {


}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& header : headers)
        if (text::equal_ignoring_ascii_case(header.name, name)) return header.value;
    return std::nullopt;
}

Body json_body(const nlohmann::json& value) {
    // Invalid UTF-8 is replaced; by default dump() would throw.
    return Body{"application/json", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Body form_body(std::span<const std::pair<std::string, std::string>> fields) {
    Body body{"application/x-www-form-urlencoded", {}};
    for (const auto& [name, value] : fields) {
        // Each field adds at least "=", so bytes are empty only before the first: a=1 and an empty
        // b give "a=1&b=".
        if (!body.bytes.empty()) body.bytes += '&';
        body.bytes += text::percent_encode(name);
        body.bytes += '=';
        body.bytes += text::percent_encode(value);
    }
    return body;
}

}  // namespace zorv::net
