/*
 * Parses, resolves and judges addresses with libcurl's URL parser. parse_url and resolve_url trim
 * the text, load it into a CURLU handle and let UrlBuilder copy the parts into a Url; url_allowed
 * and redirect_policy then work on those parts alone. Error texts that quote an address pass
 * through redact_url_text first. Both parsing functions call ensure_curl_ready before they create
 * a handle.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "net/curl_support.hpp"
#include "net/net.hpp"

namespace zorv::net {

namespace detail {

void ensure_curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace detail

// Fills the private fields of Url as its friend. It must stay outside the unnamed namespace, or it
// would no longer be the type that the friend declaration names.
struct UrlBuilder {
    static std::optional<std::string> part(CURLU* handle, CURLUPart which) {
        char* raw = nullptr;
        if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
        // Frees libcurl's string on return, after the copy below is made.
        detail::CurlText owned(raw);
        return std::string(raw);
    }

    static std::optional<Url> from_handle(CURLU* handle, bool has_fragment) {
        Url url;
        auto text = part(handle, CURLUPART_URL);
        auto scheme = part(handle, CURLUPART_SCHEME);
        if (!text || !scheme) return std::nullopt;
        url.text_ = std::move(*text);
        url.scheme_ = std::move(*scheme);
        url.host_ = part(handle, CURLUPART_HOST).value_or("");  // "file:///x" has none
        url.path_ = part(handle, CURLUPART_PATH).value_or("/");
        url.query_ = part(handle, CURLUPART_QUERY);
        if (auto port = part(handle, CURLUPART_PORT)) {
            std::uint16_t number = 0;
            auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
            if (error != std::errc() || end != port->data() + port->size()) return std::nullopt;
            url.port_ = number;
        }
        url.has_user_ = !part(handle, CURLUPART_USER).value_or("").empty();
        url.has_password_ = !part(handle, CURLUPART_PASSWORD).value_or("").empty();
        // The parser drops an empty fragment, but a bare "#" still counts as one.
        url.has_fragment_ = has_fragment || part(handle, CURLUPART_FRAGMENT).has_value();
        return url;
    }
};

namespace {

// What browsers strip from both ends of a URL: C0 controls and the space.
std::string_view trim_url_text(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would be trimmed as blank.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

constexpr unsigned parse_flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

std::string invalid_url(std::string_view text) { return "Invalid URL: " + redact_url_text(text); }

bool is_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
    detail::ensure_curl_ready();
    const std::string trimmed(trim_url_text(text));
    // libcurl reads up to the first NUL, so a text with one inside would be judged by its front
    // part only.
    if (trimmed.empty() || trimmed.find('\0') != std::string::npos) return std::unexpected(invalid_url(text));
    detail::UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, trimmed.c_str(), parse_flags) != CURLUE_OK)
        return std::unexpected(invalid_url(text));
    auto url = UrlBuilder::from_handle(handle.get(), trimmed.find('#') != std::string::npos);
    if (!url) return std::unexpected(invalid_url(text));
    return std::move(*url);
}

std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference) {
    detail::ensure_curl_ready();
    const std::string trimmed(trim_url_text(reference));
    if (trimmed.find('\0') != std::string::npos) return std::unexpected(invalid_url(reference));
    detail::UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.text().c_str(), parse_flags) != CURLUE_OK)
        return std::unexpected(invalid_url(base.text()));
    // An empty reference is the base itself (the parser would drop the last path segment).
    if (!trimmed.empty() &&
        curl_url_set(handle.get(), CURLUPART_URL, trimmed.c_str(), parse_flags) != CURLUE_OK)
        return std::unexpected(invalid_url(reference));
    // The base's own fragment is dropped, so an empty reference gives the base without it.
    if (trimmed.empty()) curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    auto url = UrlBuilder::from_handle(handle.get(), trimmed.find('#') != std::string::npos);
    if (!url) return std::unexpected(invalid_url(reference));
    return std::move(*url);
}

bool url_allowed(const Url& url) {
    if (url.empty() || url.host().empty() || url.has_user() || url.has_password() || url.has_fragment()) return false;
    if (url.scheme() == "https") return true;
    if (url.scheme() == "http") return url.host() == "127.0.0.1" || url.host() == "[::1]" || url.host() == "::1";
    return false;
}

std::expected<Url, std::string> parse_allowed_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return url;
    if (!url_allowed(*url)) return std::unexpected("URL is not allowed: " + redact_url_text(text));
    return url;
}

std::string redact_url_text(std::string_view text) {
    constexpr std::string_view delimiters = "/?#\\";
    // The user information sits before the last "@" of the authority, which follows "scheme://".
    // A text without that shape may still be read as one with user information ("user:pass@host",
    // "https:user@host"), so there everything up to the last "@" before a query goes.
    std::size_t start = 0;
    std::size_t end = std::min(text.find_first_of("?#"), text.size());
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon < text.find_first_of(delimiters) &&
        is_scheme(text.substr(0, colon))) {
        std::size_t after = colon + 1;
        while (after < text.size() && (text[after] == '/' || text[after] == '\\')) ++after;
        if (after > colon + 1) {
            start = after;
            end = std::min(text.find_first_of(delimiters, start), text.size());
        }
    }
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, start));
    out += "***";
    out += text.substr(start + at);
    return out;
}

std::expected<void, std::string> redirect_policy(std::span<const Url> chain, const Url& target) {
    // The first request counts too: with 4 addresses in the chain a fifth may still be requested,
    // with 5 the redirect is refused.
    if (chain.size() >= max_redirect_chain) return std::unexpected("too many redirects");
    if (!chain.empty() && chain.back().scheme() == "https" && target.scheme() != "https")
        return std::unexpected("redirect is not allowed");
    if (!url_allowed(target)) return std::unexpected("redirect is not allowed");
    return {};
}

}  // namespace zorv::net
