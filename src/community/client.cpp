/*
 * Sends community requests along two paths and turns the answers into JSON or message keys. Plain
 * GETs go through http_get, while session requests go through authorized_request, which gets the
 * current session from the port, sends, and renews it once after a 401. Both return an ApiAnswer
 * whatever its HTTP status; read_json_answer then judges it and leaves failed statuses to
 * answer_error. Neither path inspects the ids inside a URL, so callers run check_id or
 * check_uuid_id before joining one to a path.
 */
#include "community/client.hpp"

#include <array>
#include <utility>

#include "core/core.hpp"
#include "net/net.hpp"
#include "os/environment.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::community {

namespace {

constexpr std::string_view built_in_web_api = "https://zorvclient.com/api/v1";
constexpr std::string_view built_in_online = "https://online.zorvclient.net";
// Longest part of a server's message that is passed on, counted in Unicode scalars rather than
// bytes.
constexpr std::size_t message_scalars = 200;
// Used when a rate-limited answer gives no usable retryAfter.
constexpr std::uint64_t default_retry_seconds = 60;

std::string base_from(const char* variable, std::string_view fallback) {
    std::string base = os::env_string(variable).value_or(std::string(fallback));
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Callers append paths that begin with "/", so every trailing slash has to go: a base ending
    // in "//" loses both.
    return base;
}

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A content type worth keeping: only tabs and visible ASCII.
std::string clean_content_type(std::optional<std::string_view> value) {
    if (!value) return {};
    for (const char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        // One byte outside the range discards the whole value instead of being cut out, so a
        // caller never sees a half-cleaned type.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return {};
    }
    return std::string(*value);
}

struct CodeKey {
    std::string_view code;
    std::string_view key;
};
// Codes are matched exactly, upper case included. The array length must equal the number of rows:
// a spare entry would have an empty code and so match answers that carry no code at all.
constexpr std::array<CodeKey, 15> code_keys{{
    {"BANNED", "community.banned"},
    {"EMAIL_REQUIRED", "community.emailRequired"},
    {"FAVORITES_LIMIT", "community.favoritesLimit"},
    {"BINDING_CHANGED", "community.bindingChanged"},
    {"INVALID_PASSWORD", "community.wrongPassword"},
    {"MINECRAFT_REQUIRED", "community.notLinked"},
    {"CAPE_SLOT_LIMIT", "redeem.slotLimit"},
    {"CAPE_BASE_REQUIRED", "redeem.baseRequired"},
    {"CAPE_PURCHASE_BLOCKED", "redeem.blocked"},
    {"REDEEM_CODE_INVALID", "redeem.invalid"},
    {"REDEEM_CODE_USED", "redeem.used"},
    {"REDEEM_CODE_REVOKED", "redeem.revoked"},
    {"REDEEM_CODE_EXPIRED", "redeem.expired"},
    {"ALREADY_PERMANENT", "redeem.alreadyPermanent"},
    {"ENTITLEMENT_REVOKED", "redeem.revokedBenefit"},
}};

std::string_view method_name(Method method) {
    switch (method) {
        case Method::get: return "GET";
        case Method::post: return "POST";
        case Method::put: return "PUT";
        case Method::del: return "DELETE";
    }
    // Reached only for a value outside the enumeration; the switch covers every named method.
    return "GET";
}

// Also hands the port out, so the caller sends and renews through the same one. The shared pointer
// keeps it alive for the whole request, even if the core's own copy changes meanwhile.
Result<online::SessionRef> current_session(Core& core, std::shared_ptr<online::SessionPort>& port) {
    port = core.online_access.copy().port;
    if (!port) return fail(app_error_with_detail("community.unavailable", "no online session in this build"));
    return port->current(core);
}

Result<ApiAnswer> send_over(online::SessionPort& port, const online::SessionRef& session, Method method,
                            std::string_view path, const std::optional<nlohmann::json>& body, std::size_t limit) {
    auto answer = port.request(session, method_name(method), path, body, limit);
    // The port's own error is dropped here; a request that got no answer always reads as
    // "community.unavailable".
    if (!answer) return fail(app_error("community.unavailable"));
    return ApiAnswer{.body = std::move(answer->body), .status = answer->status, .content_type = {}};
}

}  // namespace

std::string web_api_base() { return base_from("ZORV_WEB_API_URL", built_in_web_api); }
std::string online_base() { return base_from("ZORV_ONLINE_URL", built_in_online); }

Result<std::string> check_id(std::string_view id) {
    // Length is checked in bytes, which equals characters here because only ASCII passes the loop
    // below.
    if (id.empty() || id.size() > 64) return fail(app_error("community.failed"));
    for (const char c : id)
        if (!is_id_char(c)) return fail(app_error("community.failed"));
    return std::string(id);
}

bool is_uuid_text(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Digits fill positions 0 to 7, so the first dash is at 8; four more digits at 9 to 12 put
        // the next at 13, and so on to 23. Only this shape is checked, not the UUID's version or
        // variant.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !is_hex(id[i])) return false;
    }
    return true;
}

Result<std::string> check_uuid_id(std::string_view id) {
    if (!is_uuid_text(id)) return fail(app_error("community.failed"));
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
    // The size is checked again on the body that actually arrived. A body of exactly limit bytes
    // still passes.
    if (response->body.size() > limit)
        return fail(app_error_with_detail("community.unavailable", "answer over its limit"));
    return ApiAnswer{.body = std::move(response->body),
                     .status = static_cast<std::uint16_t>(response->status),
                     .content_type = clean_content_type(net::find_header(response->headers, "content-type"))};
}

std::optional<nlohmann::json> json_object(std::string_view body) {
    auto value = text::parse_json_strict(body);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

// The status is judged before the body, so a failed answer gets its message key even when its body
// is not JSON.
Result<nlohmann::json> read_json_answer(const ApiAnswer& answer) {
    if (answer.status < 200 || answer.status > 299) return fail(answer_error(answer));
    auto object = json_object(answer.body);
    if (!object) return fail(app_error_with_detail("community.unavailable", "unreadable answer"));
    return std::move(*object);
}

Result<nlohmann::json> get_json(std::string_view url) {
    auto answer = ZORV_TRY(http_get(url, "application/json", json_answer_limit));
    return read_json_answer(answer);
}

// The order of the rules decides the key. Rate limits come first, by status or by code, then 401,
// then a 404 without a specific code, then the table. A 404 with REDEEM_CODE_INVALID therefore
// passes the 404 rule and becomes "redeem.invalid", while a bare 404 becomes
// "community.unsupported". What is left is "community.failed", with the server's message or else
// the status and code.
AppError answer_error(const ApiAnswer& answer) {
    std::string code;
    std::string message;
    std::uint64_t retry = default_retry_seconds;
    // A body that is not a JSON object leaves code and message empty and retry at 60, so the
    // status alone decides. Fields of the wrong type are skipped in the same way, since reading
    // them as the expected type would throw.
    if (const auto body = json_object(answer.body)) {
        if (const auto it = body->find("code"); it != body->end() && it->is_string()) code = it->get<std::string>();
        if (const auto it = body->find("message"); it != body->end() && it->is_string())
            message = std::string(text::take_scalars(it->get_ref<const std::string&>(), message_scalars));
        // A negative, fractional or quoted number fails this test and keeps the default.
        if (const auto it = body->find("retryAfter"); it != body->end() && it->is_number_unsigned())
            retry = it->get<std::uint64_t>();
    }
    if (answer.status == 429 || code == "RATE_LIMITED" || code == "RATE_LIMIT")
        return app_error_with_detail("community.rateLimited", std::to_string(retry));
    if (answer.status == 401) return app_error("community.loginExpired");
    if (answer.status == 404 && (code.empty() || code == "NOT_FOUND")) return app_error("community.unsupported");
    for (const auto& entry : code_keys)
        if (entry.code == code) return app_error(entry.key);
    if (!message.empty()) return app_error_with_detail("community.failed", message);
    return app_error_with_detail("community.failed", "HTTP " + std::to_string(answer.status) + " " + code);
}

Result<ApiAnswer> authorized_request(Core& core, std::optional<std::string_view> capability, Method method,
                                     std::string_view path, const std::optional<nlohmann::json>& body,
                                     std::size_t limit) {
    std::shared_ptr<online::SessionPort> port;
    auto session = ZORV_TRY(current_session(core, port));
    // Passing no capability skips the check; otherwise the request stops here before anything is
    // sent.
    if (capability && std::ranges::find(session.capabilities, *capability) == session.capabilities.end())
        return fail(app_error("community.unsupported"));
    auto answer = ZORV_TRY(send_over(*port, session, method, path, body, limit));
    // Only a 401 leads to a second try. Other failed statuses go back as answers for the caller to
    // judge.
    if (answer.status != 401) return answer;
    auto fresh = ZORV_TRY(port->renew(core, session));
    // The second answer is returned as it is, even if it is another 401, so there is never a third
    // try. The same method and body are sent again.
    return send_over(*port, fresh, method, path, body, limit);
}

}  // namespace zorv::community
