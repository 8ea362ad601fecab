/*
 * Turns an authorization code, a refresh token or a still valid Minecraft token into a SignIn
 * through a row of blocking HTTP exchanges. exchange_code and refresh_sign_in trade their grant
 * for a Microsoft access token and hand it to xbox_minecraft_sign_in, where each token answer
 * feeds the next request; ensure_fresh_sign_in first tries a shorter path that re-reads the
 * profile. Requests travel as PreparedRequest values, so a refused address is carried along until
 * read_answer reports it. read_answer also follows redirects and passes the final answer to judge,
 * which picks the error key. State between calls lives in the Services and tokens the caller
 * passes in.
 */
#include "accounts/microsoft/chain.hpp"

#include <cctype>
#include <charconv>
#include <thread>

#include "base/try.hpp"
#include "os/environment.hpp"
#include "text/json_reader.hpp"
#include "text/percent.hpp"

#ifndef ZORV_MICROSOFT_CLIENT_ID
#error "ZORV_MICROSOFT_CLIENT_ID is a build setting"
#endif

namespace zorv::accounts::microsoft {

using nlohmann::json;

std::string_view registered_client_id() { return ZORV_MICROSOFT_CLIENT_ID; }

std::shared_ptr<const net::HttpClient> chain_client(net::ClientSettings settings) {
    // Tokens travel in bodies and headers: a redirect is judged by read_answer, hop by hop.
    settings.redirects = net::Redirects::Refuse;
    // A client that cannot be built becomes a null pointer here; read_answer checks for it and
    // reports "login.network" at the first request.
    auto built = net::HttpClient::build(std::move(settings));
    if (!built) return nullptr;
    return std::shared_ptr<const net::HttpClient>(std::move(*built));
}

const Services& default_services() {
    // Built once, on the first call, even when several threads arrive together; the port override
    // is therefore read a single time per process.
    static const Services services = [] {
        Services made;
        made.client = chain_client(net::shared_client_settings());
        // The aliasing constructor with an empty owner points at the shared client without owning
        // it, so dropping the last copy deletes nothing. The pointer is still non-null, which is
        // what upload_profile_skin tests.
        made.following_client = std::shared_ptr<const net::HttpClient>(std::shared_ptr<void>(), &net::http_client());
        made.endpoints = config::endpoints();
        made.client_id = std::string(registered_client_id());
        made.now = []() -> std::optional<std::int64_t> {
            const auto since = std::chrono::system_clock::now().time_since_epoch();
            // A clock set before 1970 counts as no clock; ensure_fresh_sign_in then renews instead
            // of comparing times.
            if (since.count() < 0) return std::nullopt;
            return std::chrono::duration_cast<std::chrono::seconds>(since).count();
        };
        made.pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
        // Whole-program tests run side by side; a test build may take any free port ("0").
        if (const auto port = os::test_build_override("ZORV_TEST_LOGIN_PORT")) {
            // The whole text must be a port number: "80x" stops before its end and "70000" is
            // above 65535, so both leave the default port in place.
            unsigned value = 0;
            const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
            if (error == std::errc{} && end == port->data() + port->size() && value <= 65535)
                made.login_port = static_cast<std::uint16_t>(value);
        }
        return made;
    }();
    return services;
}

// The token service compares this text with the one sent to the authorize page, so login_port must
// stay the same between the two requests.
std::string redirect_address(const Services& services) {
    return "http://127.0.0.1:" + std::to_string(services.login_port);
}

// ---- Requests and answers ------------------------------------------------------------------

PreparedRequest new_request(net::Method method, std::string_view address) {
    // A refused address yields its error text in place of a request. with_header passes that
    // through untouched, so the builders can be nested without a check at each step.
    auto url = net::parse_allowed_url(address);
    if (!url) return std::unexpected(std::move(url.error()));
    net::Request request;
    request.method = method;
    request.url = std::move(*url);
    request.body_limit = answer_limit;
    return request;
}

PreparedRequest with_header(PreparedRequest request, std::string name, std::string value) {
    if (request) request->headers.push_back(net::Header{std::move(name), std::move(value)});
    return request;
}

namespace {

std::string without_address(std::string text, const net::Url& url) {
    const std::string& address = url.text();
    // An empty needle is found at every position and erasing it removes nothing, so the loop below
    // would not end.
    if (address.empty()) return text;
    for (auto at = text.find(address); at != std::string::npos; at = text.find(address, at))
        text.erase(at, address.size());
    return text;
}

}  // namespace

AppError no_answer(std::string text, const net::Url& url) {
    return app_error_with_string("login.network", without_address(std::move(text), url));
}

namespace {

// An explicit port wins; otherwise 443 for https and 80 for any other scheme. This makes an https
// address with ":443" and one without a port the same origin.
std::uint16_t effective_port(const net::Url& url) {
    if (url.port()) return *url.port();
    return url.scheme() == "https" ? 443 : 80;
}

// The scheme counts too, so a redirect from https to http on the same host is a different origin
// and read_answer refuses it.
bool same_origin(const net::Url& a, const net::Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && effective_port(a) == effective_port(b);
}

// The last answer of a redirect chain, as judge sees it. An empty document means that the body was
// not valid JSON or went over the cap; a JSON null is a document.
struct Answer {
    int status = 0;
    std::optional<json> document;
};

// The "XErr" text: a non-negative integer in decimal, a string as it is, anything else empty.
std::string xerr_text(const json& value) {
    // A negative or fractional number falls through to the empty text, as do objects, arrays and
    // null.
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return std::to_string(value.get<std::int64_t>());
    if (value.is_string()) return value.get<std::string>();
    return {};
}

// The body is looked at before the status because it names the cause more exactly: a 401 carrying
// "XErr" 2148916233 gives "login.xbox.noProfile", where the status alone would give just "HTTP
// 401". Moving the status check up would lose these keys, and callers choose by key whether to try
// again.
Result<json> judge(Answer answer) {
    const json* document = answer.document ? &*answer.document : nullptr;
    if (document && document->is_object() && document->contains("XErr")) {
        const std::string text = xerr_text((*document)["XErr"]);
        if (text == "2148916233") return fail(app_error("login.xbox.noProfile"));
        if (text == "2148916235") return fail(app_error("login.xbox.region"));
        if (text == "2148916238") return fail(app_error("login.xbox.family"));
        return fail(app_error_with_detail("login.xbox.generic", text));
    }
    if (document && document->is_object()) {
        const auto error = document->find("error");
        if (error != document->end() && error->is_string() && error->get_ref<const std::string&>() == "invalid_grant")
            return fail(app_error("login.credentialsExpired"));
    }
    // A redirect status without a "Location" header also ends here, for example as "HTTP 304".
    if (answer.status < 200 || answer.status > 299)
        return fail(app_error_with_string("login.failedGeneric", "HTTP " + std::to_string(answer.status)));
    if (!document) return fail(app_error("login.failedGeneric"));
    return std::move(*answer.document);
}

}  // namespace

Result<json> read_answer(const Services& services, PreparedRequest prepared) {
    if (!prepared) return fail(app_error_with_string("login.network", std::move(prepared.error())));
    if (!services.client) return fail(app_error_with_detail("login.network", "the HTTP client could not be made"));
    net::Request request = std::move(*prepared);
    request.body_limit = answer_limit;
    // Kept apart because request.url is replaced at each hop, while the failure texts have the
    // address of the first request taken out.
    const net::Url first = request.url;
    // Each pass sends one request and starts with a fresh head and body, so nothing from a
    // redirect's own answer reaches judge. The loop ends by returning an error or the judged final
    // answer.
    for (std::size_t hops = 0;; ++hops) {
        net::ResponseHead head;
        bool answered = false;
        bool body_readable = true;
        std::string body;
        const auto sent = services.client->stream(
            request,
            [&](const net::ResponseHead& received) {
                head = received;
                answered = true;
                return true;
            },
            [&](std::string_view piece) {
                // Read whole only up to the cap: a larger answer counts as one without a body.
                if (body.size() + piece.size() > answer_limit) {
                    // Remembers that the stop came from the cap and not from the connection; the
                    // check after the stream needs the difference.
                    body_readable = false;
                    return false;
                }
                body.append(piece);
                return true;
            });
        // A stream stopped by the cap goes on, since its head has come and the status can still be
        // judged. Any other failure, a connection lost in the middle of the body included, is
        // reported as no answer.
        if (!sent && !(answered && !body_readable)) return fail(no_answer(sent.error().text, first));

        if (head.status >= 300 && head.status < 400) {
            // With a cap of n addresses, n requests are sent and n - 1 redirects followed; the
            // redirect in the n-th answer fails.
            if (const auto location = net::find_header(head.headers, "Location")) {
                // The chain so far holds hops + 1 addresses, the one that answered included.
                if (hops + 1 >= net::max_redirect_chain) return fail(no_answer("too many redirects", first));
                // Resolved against the address that answered, not the first one, so a relative
                // "Location" on a later hop lands in the right place.
                auto target = net::resolve_url(request.url, *location);
                if (!target) return fail(no_answer(target.error(), first));
                // Tokens ride along: a redirect never leaves the origin the request went to.
                if (!net::url_allowed(*target) || !same_origin(request.url, *target))
                    return fail(no_answer("redirect is not allowed", first));
                request.url = std::move(*target);
                // A 303 asks for a plain GET of the new address. The other redirect statuses keep
                // method and body, so a token POST answered with 307 or 302 is posted again in
                // full. The headers stay in every case.
                if (head.status == 303) {
                    request.method = net::Method::Get;
                    request.body.reset();
                }
                continue;
            }
        }

        Answer answer{head.status, std::nullopt};
        // An unreadable body leaves the document empty: judge then reports the status, or
        // "login.failedGeneric" when the status was a 2xx.
        if (body_readable) {
            if (auto parsed = text::parse_json_strict(body)) answer.document = std::move(*parsed);
        }
        return judge(std::move(answer));
    }
}

// Builds the form as "key=value" pairs joined by "&". The values are percent-encoded but the keys
// are written as they stand, so a key must not hold characters that need encoding.
Result<json> token_request(const Services& services, const FormPairs& pairs) {
    std::string body;
    for (const auto& [key, value] : pairs) {
        if (!body.empty()) body += '&';
        body += key;
        body += '=';
        body += text::percent_encode(value);
    }
    auto request = with_header(
        with_header(new_request(net::Method::Post, services.endpoints.microsoft_account + "/oauth20_token.srf"),
                    "Content-Type", "application/x-www-form-urlencoded"),
        "Accept", "application/json");
    // The request may be an error by now, and an expected without a value must not be
    // dereferenced; read_answer reports the error.
    if (request) request->body = net::Body{"application/x-www-form-urlencoded", std::move(body)};
    return read_answer(services, std::move(request));
}

Result<json> post_json(const Services& services, std::string_view address, const json& value) {
    auto request = with_header(with_header(new_request(net::Method::Post, address), "Content-Type", "application/json"),
                               "Accept", "application/json");
    if (request) request->body = net::json_body(value);
    return read_answer(services, std::move(request));
}

// The token goes into a header, and read_answer keeps the headers on the request through
// same-origin redirects, so the redirected request is authorized as well.
Result<json> get_with_bearer(const Services& services, std::string_view address, std::string_view token) {
    return read_answer(services, with_header(with_header(new_request(net::Method::Get, address), "Authorization",
                                                         "Bearer " + std::string(token)),
                                             "Accept", "application/json"));
}

// ---- Reading the answers -------------------------------------------------------------------

Result<std::string> json_string_field(const json& answer, std::string_view key) {
    // An answer of the wrong shape and a missing or non-string member give the same error. An
    // empty string counts as present and is returned.
    if (!answer.is_object()) return fail(app_error("login.failedGeneric"));
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) return fail(app_error("login.failedGeneric"));
    return found->get<std::string>();
}

// One matching item is enough, and malformed items are skipped: a list holding a numeric name and
// then "product_minecraft" still gives true. An answer without an "items" array counts as not
// owning the game.
bool owns_minecraft(const json& entitlements) {
    if (!entitlements.is_object()) return false;
    const auto items = entitlements.find("items");
    if (items == entitlements.end() || !items->is_array()) return false;
    for (const json& item : *items) {
        if (!item.is_object()) continue;
        const auto name = item.find("name");
        if (name == item.end() || !name->is_string()) continue;
        const auto& text = name->get_ref<const std::string&>();
        if (text == "game_minecraft" || text == "product_minecraft") return true;
    }
    return false;
}

// The first skin marked "ACTIVE" decides. If it has no text "url", the result is empty and later
// skins are not tried.
std::optional<std::string> active_skin_url(const json& profile) {
    if (!profile.is_object()) return std::nullopt;
    const auto skins = profile.find("skins");
    if (skins == profile.end() || !skins->is_array()) return std::nullopt;
    for (const json& skin : *skins) {
        if (!skin.is_object()) continue;
        const auto state = skin.find("state");
        if (state == skin.end() || !state->is_string()) continue;
        if (state->get_ref<const std::string&>() != "ACTIVE") continue;
        const auto url = skin.find("url");
        if (url != skin.end() && url->is_string()) return url->get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- The chain -----------------------------------------------------------------------------

namespace {

// Gives the bare host, without scheme or port, for the names placed inside the Xbox requests; an
// origin that does not parse gives an empty text.
std::string host_of(std::string_view origin) {
    const auto url = net::parse_url(origin);
    return url ? url->host() : std::string();
}

Result<std::string> user_hash(const json& xsts) {
    // The "0" picks the first element of the "xui" array. contains has to come before at, which
    // throws when a part of the path is missing.
    const json::json_pointer pointer("/DisplayClaims/xui/0/uhs");
    if (!xsts.contains(pointer)) return fail(app_error("login.failedGeneric"));
    const json& value = xsts.at(pointer);
    if (!value.is_string()) return fail(app_error("login.failedGeneric"));
    return value.get<std::string>();
}

// Name and id are required, and a missing one ends the sign-in; the skin address is optional. The
// tokens are taken over unchanged from the caller.
Result<SignIn> read_profile(const json& profile, std::string refresh_token, std::string access_token) {
    SignIn sign_in;
    sign_in.name = ZORV_TRY(json_string_field(profile, "name"));
    sign_in.profile_id = ZORV_TRY(json_string_field(profile, "id"));
    sign_in.refresh_token = std::move(refresh_token);
    sign_in.access_token = std::move(access_token);
    sign_in.skin_url = active_skin_url(profile);
    return sign_in;
}

}  // namespace

// Runs strictly in order, since each token is the key to the next request: Microsoft token, user
// token, XSTS token with its user hash, Minecraft token. ZORV_TRY returns at the first failure.
// refresh_token takes no part in the requests and is only carried into the result.
Result<SignIn> xbox_minecraft_sign_in(const Services& services, std::string_view microsoft_token,
                                      std::string refresh_token) {
    // Two sets of endpoints are in play: `at` says where requests are sent, `names` what is
    // written inside them. Mixing them up goes unnoticed with the built-in addresses and breaks
    // when the endpoints are moved.
    const config::Endpoints& at = services.endpoints;
    // The relying parties and site name are the services' own names, also when tests move them.
    const config::Endpoints names = config::built_in_endpoints();
    const json user_request = {
        {"Properties",
         {{"AuthMethod", "RPS"}, {"RpsTicket", "d=" + std::string(microsoft_token)}, {"SiteName", host_of(names.xbox_user)}}},
        {"RelyingParty", "http://auth.xboxlive.com"},
        {"TokenType", "JWT"},
    };
    const json user = ZORV_TRY(post_json(services, at.xbox_user + "/user/authenticate", user_request));
    const std::string user_token = ZORV_TRY(json_string_field(user, "Token"));

    // json::array spells out a one-element list, which bare braces around a single value do not
    // reliably give.
    const json xsts_request = {
        {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", json::array({user_token})}}},
        {"RelyingParty", "rp://" + host_of(names.minecraft_services) + "/"},
        {"TokenType", "JWT"},
    };
    const json xsts = ZORV_TRY(post_json(services, at.xsts + "/xsts/authorize", xsts_request));
    const std::string xsts_token = ZORV_TRY(json_string_field(xsts, "Token"));
    const std::string uhs = ZORV_TRY(user_hash(xsts));

    // The user hash and the XSTS token must come from the same answer. With hash "12" and token
    // "abc" the text is "XBL3.0 x=12;abc".
    const json login = ZORV_TRY(post_json(services, at.minecraft_services + "/authentication/login_with_xbox",
                                          {{"identityToken", "XBL3.0 x=" + uhs + ";" + xsts_token}}));
    std::string minecraft_token = ZORV_TRY(json_string_field(login, "access_token"));

    // Ownership is asked before the profile, so an account without the game ends with
    // "login.noOwnership" and not with whatever error the profile request would give.
    const json entitlements =
        ZORV_TRY(get_with_bearer(services, at.minecraft_services + "/entitlements/mcstore", minecraft_token));
    if (!owns_minecraft(entitlements)) return fail(app_error("login.noOwnership"));

    const json profile = ZORV_TRY(get_with_bearer(services, at.minecraft_services + "/minecraft/profile", minecraft_token));
    return read_profile(profile, std::move(refresh_token), std::move(minecraft_token));
}

// An empty token or "0" counts as no credentials and fails before any request is sent.
Result<SignIn> refresh_sign_in(const Services& services, std::string_view refresh_token) {
    if (refresh_token.empty() || refresh_token == "0") return fail(app_error("login.missingCredentials"));
    const json answer = ZORV_TRY(token_request(services, {{"client_id", services.client_id},
                                                          {"grant_type", "refresh_token"},
                                                          {"refresh_token", std::string(refresh_token)}}));
    const std::string access = ZORV_TRY(json_string_field(answer, "access_token"));
    // The service may hand out a new refresh token with the answer, and that one must then be
    // stored. Without one the token just used stays in the result, so the account does not lose
    // it.
    std::string keep(refresh_token);
    if (answer.is_object() && answer.contains("refresh_token") && answer["refresh_token"].is_string())
        keep = answer["refresh_token"].get<std::string>();
    return xbox_minecraft_sign_in(services, access, std::move(keep));
}

Result<SignIn> exchange_code(const Services& services, std::string_view code) {
    const json answer = ZORV_TRY(token_request(services, {{"client_id", services.client_id},
                                                          {"code", std::string(code)},
                                                          {"grant_type", "authorization_code"},
                                                          {"redirect_uri", redirect_address(services)}}));
    const std::string access = ZORV_TRY(json_string_field(answer, "access_token"));
    // Required here, unlike in refresh_sign_in: a first sign-in has no earlier refresh token to
    // fall back on.
    std::string refresh = ZORV_TRY(json_string_field(answer, "refresh_token"));
    return xbox_minecraft_sign_in(services, access, std::move(refresh));
}

// ---- Identity and freshness ----------------------------------------------------------------

namespace {

// Applied to both ids before comparing, so a UUID stored with dashes matches a profile id written
// without them.
std::string without_dashes(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != '-') out += c;
    return out;
}

// The casts matter: std::tolower is undefined for a negative char other than EOF, which bytes
// above 127 can be.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Meant for text whose dashes are already gone; a UUID with its dashes has 36 characters and fails
// here.
bool is_hex32(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Base64 with the URL-safe alphabet and no padding; none for any other byte or a dangling one.
std::optional<std::string> base64url_decode(std::string_view text) {
    std::string out;
    // Holds the bits read so far, of which the lowest `bits` are still unwritten. Older bits shift
    // out at the top, which is well defined for an unsigned type.
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '-') value = 62;
        else if (c == '_') value = 63;
        else return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // For "YWI" the values are 24, 22 and 8. After two characters the buffer is 1558 with 12
        // bits, and 1558 >> 4 gives 97, "a"; the third leaves 10 bits and gives 98, "b", with 2
        // bits over.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Lengths that fit leave 0, 2 or 4 bits.
    if (bits >= 6) return std::nullopt;  // one character left over cannot carry a byte
    return out;
}

// The "exp" of the token's payload, when it is a JWT whose payload holds a non-negative integer.
std::optional<std::int64_t> token_expiry(std::string_view token) {
    // The payload lies between the first and second dot, or runs to the end when there is no
    // second. The result only helps to choose between keeping and renewing; the service still
    // decides whether it accepts the token.
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view payload = token.substr(first + 1);
    if (const auto second = payload.find('.'); second != std::string_view::npos) payload = payload.substr(0, second);
    while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
    const auto bytes = base64url_decode(payload);
    if (!bytes) return std::nullopt;
    // A parse failure becomes JSON null, which the object check below turns into "no expiry".
    const json document = text::parse_json_strict(*bytes).value_or(nullptr);
    if (!document.is_object()) return std::nullopt;
    const auto exp = document.find("exp");
    if (exp == document.end()) return std::nullopt;
    if (exp->is_number_unsigned()) {
        const auto value = exp->get<std::uint64_t>();
        // Capped, because a plain cast of a larger value would turn negative and make the token
        // look long expired.
        return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
    }
    if (exp->is_number_integer() && exp->get<std::int64_t>() >= 0) return exp->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

Status check_same_profile(const std::optional<std::pair<std::string, std::string>>& expected, const SignIn& sign_in) {
    if (!expected) return {};
    const auto& [name, uuid] = *expected;
    const std::string stored = without_dashes(uuid);
    // With a full UUID on record the id alone decides, so a player who changed the name still
    // matches. The name is compared only when the stored text is not 32 hex digits.
    const bool same = is_hex32(stored) ? equal_ignoring_case(without_dashes(sign_in.profile_id), stored)
                                       : equal_ignoring_case(sign_in.name, name);
    if (!same) return fail(app_error_with_detail("login.accountMismatch", name));
    return {};
}

Result<SignIn> ensure_fresh_sign_in(const Services& services, const std::string& access_token,
                                    const std::string& refresh_token) {
    const std::optional<std::int64_t> now = services.now ? services.now() : std::nullopt;
    const std::optional<std::int64_t> expiry = token_expiry(access_token);
    // With now at 1,000,000 an expiry of 1,028,800 keeps the token and 1,028,799 renews it. expiry
    // is not negative, so the subtraction cannot overflow even at the cap set by token_expiry. An
    // unknown time or expiry also leads to renewal.
    if (now && expiry && *expiry - freshness_margin_seconds >= *now) {
        // Reading the profile also shows whether the service still accepts the token; the
        // entitlements are not asked for again on this path.
        auto profile = get_with_bearer(services, services.endpoints.minecraft_services + "/minecraft/profile",
                                       access_token);
        if (profile) {
            auto kept = read_profile(*profile, refresh_token, access_token);
            if (kept) return kept;
        } else if (profile.error().code == "login.network") {
            // Without an answer nothing is known about the token, so the network error is returned
            // and the refresh token is not spent. Any other failure, such as a 401 or a profile
            // without a name, goes on to the renewal below.
            return fail(std::move(profile.error()));
        }
    }
    return refresh_sign_in(services, refresh_token);
}

// The prefix covers all the keys judge makes from "XErr", the generic one included.
// "login.network" and "login.failedGeneric" are not lasting, so a caller may try those again.
bool is_lasting_sign_in_error(std::string_view key) {
    if (key == "login.noOwnership" || key == "login.accountMismatch" || key == "login.credentialsExpired" ||
        key == "login.missingCredentials")
        return true;
    return key.size() >= 11 && key.starts_with("login.xbox.");
}

}  // namespace zorv::accounts::microsoft
