/*
 * Splits a server address into host and optional port, and checks an address before it is
 * accepted. validate_server_address cleans the text, scans it for forbidden characters and then
 * uses parse_host_port only as a test: it returns the cleaned text, not the parts.
 */
#include "servers/servers.hpp"

#include "text/utf8.hpp"

namespace zorv::servers {
namespace {

// "+" at most once, then one or more ASCII digits, at most 65,535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps value at 655,359 or less, so a long run of digits cannot
        // overflow.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// "[::1]:25565" gives host "::1" and port 25565, while "::1" is a host without a port.
std::optional<HostPort> parse_host_port(std::string_view text) {
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']', 1);
        if (close == std::string_view::npos) return std::nullopt;
        HostPort out{std::string(text.substr(1, close - 1)), std::nullopt};
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return out;
        // After the bracket only a port may follow, so "[::1]x" is refused.
        if (!rest.starts_with(':')) return std::nullopt;
        out.port = parse_port(rest.substr(1));
        if (!out.port) return std::nullopt;
        return out;
    }
    const std::size_t colon = text.rfind(':');
    // None, or more than one: a host alone (an IPv6 address without brackets).
    if (colon == std::string_view::npos || text.substr(0, colon).find(':') != std::string_view::npos)
        return HostPort{std::string(text), std::nullopt};
    const auto port = parse_port(text.substr(colon + 1));
    if (!port || *port == 0) return std::nullopt;
    return HostPort{std::string(text.substr(0, colon)), port};
}

Result<std::string> validate_server_address(std::string_view text) {
    const AppError bad = app_error("server.badAddress");
    if (!text::is_valid_utf8(text)) return fail(bad);
    // Trimming comes before the dots are removed, and the 255-byte limit applies to what remains.
    // In "host ." the space left at the end is caught by the scan below.
    std::string_view cleaned = text::trim_whitespace(text);
    while (cleaned.ends_with('.')) cleaned.remove_suffix(1);
    if (cleaned.empty() || cleaned.size() > 255) return fail(bad);
    for (std::size_t at = 0; at < cleaned.size();) {
        // next_scalar moves `at` forward; the UTF-8 check above must come first.
        const char32_t c = text::next_scalar(cleaned, at);
        if (text::is_whitespace(c) || is_control(c) || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#')
            return fail(bad);
    }
    if (!parse_host_port(cleaned)) return fail(bad);
    return std::string(cleaned);
}

}  // namespace zorv::servers
