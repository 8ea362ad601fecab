/*
 * Talks to two services: the online service for the account's official capes, and the texture
 * service for their pictures. Listing and activation share one request builder, which sends the
 * identity's access token and returns any HTTP status as an answer, so its callers judge success
 * themselves. Activation sends its change once and, if the outcome is unclear, reads the list
 * instead of sending it again. The answers of both services pass through read_cape_answer, which
 * holds them to a size limit.
 */
#include "capes/official.hpp"

#include "capes/service.hpp"
#include "config/endpoints.hpp"
#include "os/environment.hpp"
#include "text/json_reader.hpp"

namespace zorv::capes {

using nlohmann::json;

namespace {

constexpr std::size_t official_answer_limit = 65'536;
constexpr std::size_t texture_answer_limit = 262'144;

bool success(const CapeAnswer& answer) { return answer.status >= 200 && answer.status <= 299; }

std::string texture_base() {
    if (auto base = os::env_string("ZORV_TEXTURE_URL")) return *base;
    return config::built_in_endpoints().texture_service;
}

}  // namespace

Result<CapeAnswer> official_capes_request(const accounts::OnlineIdentity& identity, net::Method method,
                                          std::string_view suffix, const std::optional<json>& body) {
    const auto base = online_base_url();
    if (!base) return fail(app_error("cape.unavailable"));
    // base_text leaves no slash at the end, so the path joins with exactly one.
    const std::string address = base_text(*base) + "/v1/capes/official" + std::string(suffix);
    auto url = net::parse_url(address);
    if (!url) return fail(app_error("cape.unavailable"));
    net::Request request;
    request.method = method;
    request.url = std::move(*url);
    request.headers.push_back({"Authorization", "Bearer " + identity.access_token});
    request.headers.push_back({"X-Minecraft-UUID", identity.uuid});
    request.headers.push_back({"Accept", "application/json"});
    if (body) request.body = net::Body{"application/json", net::json_body(*body).bytes};
    return read_cape_answer(online_http_client(), std::move(request), official_answer_limit);
}

std::optional<OfficialCapes> fetch_official_capes(const accounts::OnlineIdentity& identity) {
    const auto answer = official_capes_request(identity, net::Method::Get, "", std::nullopt);
    if (!answer || !success(*answer)) return std::nullopt;
    return read_official_capes(text::parse_json_strict(answer->body).value_or(nullptr), texture_host());
}

Status activate_official_cape(const accounts::OnlineIdentity& identity, std::string_view cape_id) {
    const auto answer = official_capes_request(identity, net::Method::Put, "/active", json{{"capeId", cape_id}});
    if (answer && success(*answer)) return {};
    // A status below 500 settles the matter, unless the body says the change may have gone
    // through: a plain 409 fails here, while a 502 goes on to the list.
    if (answer && answer->status < 500) {
        const json body = text::parse_json_strict(answer->body).value_or(nullptr);
        // Each check guards the next one: a body that is not an object, or a flag that is not a
        // boolean, counts as false instead of throwing.
        const bool may_have_applied = body.is_object() && body.contains("mayHaveApplied") &&
                                      body["mayHaveApplied"].is_boolean() && body["mayHaveApplied"].get<bool>();
        if (!may_have_applied) return fail(cape_service_error(*answer));
    }
    // No answer, a server error or "may have applied": the list says what happened.
    const auto confirm = official_capes_request(identity, net::Method::Get, "", std::nullopt);
    if (!confirm) return fail(confirm.error());
    if (!success(*confirm)) return fail(app_error("cape.unavailable"));
    const OfficialCapes now = read_official_capes(text::parse_json_strict(confirm->body).value_or(nullptr), texture_host());
    // Success needs the requested cape to be the active one now; whether this request or another
    // one set it makes no difference.
    if (now.active_cape_id && *now.active_cape_id == cape_id) return {};
    return fail(app_error("cape.unavailable"));
}

Result<std::string> fetch_texture(std::string_view hash) {
    const std::string address = texture_base() + "/texture/" + std::string(hash);
    // The base can come from the environment, so the address has to pass the allowed check and not
    // just the parser.
    auto url = net::parse_allowed_url(address);
    if (!url) return fail(app_error_with_string("cape.unavailable", std::move(url.error())));
    net::Request request;
    request.url = std::move(*url);
    auto answer = read_cape_answer(net::http_client(), std::move(request), texture_answer_limit);
    if (!answer) return fail(std::move(answer.error()));  // the address already taken out of the text
    if (!success(*answer)) return fail(app_error_with_string("cape.unavailable", "HTTP " + std::to_string(answer->status)));
    // A portal's or proxy's page can answer 200: only a cape picture is a texture.
    if (!is_cape_png(answer->body)) return fail(app_error_with_detail("cape.unavailable", "not a cape picture"));
    return std::move(answer->body);
}

}  // namespace zorv::capes
