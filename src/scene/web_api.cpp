/*
 * Makes the home scene's web requests and turns each outcome into an answer or an error value. An
 * identifier is checked before it can enter a URL path, and http_get puts the URL through the
 * allow check before sending. An HTTP status never causes an error here, so callers must look at
 * the status themselves.
 */
#include "scene/web_api.hpp"

#include <algorithm>

#include "net/net.hpp"
#include "os/environment.hpp"

namespace zorv::scene::web {

std::string web_api_base() {
    std::string base = os::env_string("ZORV_WEB_API_URL").value_or("https://zorvclient.net/api/v1");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

Result<std::string> check_id(std::string_view id) {
    // With "/", "." and "%" excluded, an accepted identifier stays a single path segment.
    const bool valid = !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!valid) return fail(app_error("community.failed"));
    return std::string(id);
}

Result<ApiAnswer> http_get(std::string_view url, std::string_view accept, std::size_t limit) {
    auto parsed = net::parse_allowed_url(url);
    if (!parsed) return fail(app_error_with_detail("community.unavailable", parsed.error()));
    net::Request request;
    request.url = std::move(*parsed);
    request.headers.push_back({"Accept", std::string(accept)});
    request.body_limit = limit;
    auto response = net::http_client().send(request);
    if (!response) {
        if (response.error().kind == net::HttpErrorKind::TooLarge)
            return fail(app_error_with_detail("community.unavailable", "answer over its limit"));
        return fail(app_error_with_detail("community.unavailable", response.error().text));
    }
    ApiAnswer answer;
    answer.status = static_cast<std::uint16_t>(response->status);
    // An unsuitable header does not fail the request; content_type just stays empty.
    if (auto type = net::find_header(response->headers, "content-type");
        type && std::ranges::all_of(*type, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); }))
        answer.content_type = std::string(*type);
    answer.body = std::move(response->body);
    return answer;
}

}  // namespace zorv::scene::web
