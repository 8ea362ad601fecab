// The grant: challenge, session join and session, and the cache that keeps the bearer.

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "game/beta/beta.hpp"
#include "game/common/text_rules.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::game::beta {
namespace {

using nlohmann::json;

// What one request of the exchange got back.
struct Exchange {
    // Taken from the head, so it holds even when the body broke off or was left unread.
    int status = 0;
    std::string body;
    bool complete = false;  // the whole body arrived, within the limit
};

// Nothing when no answer came (connection, TLS, time limit). With read_body false the body is
// left unread.
std::optional<Exchange> exchange(const net::HttpClient& client, const net::Request& request, bool read_body) {
    Exchange out;
    bool answered = false;
    bool too_large = false;
    auto result = client.stream(
        request,
        [&](const net::ResponseHead& head) {
            answered = true;
            out.status = head.status;
            return read_body;
        },
        [&](std::string_view piece) {
            // Checked before appending, so the buffer never passes the limit: with 16000 bytes
            // held, a piece of 384 still fits and one of 385 ends the stream.
            if (out.body.size() + piece.size() > max_answer_bytes) {
                too_large = true;
                return false;
            }
            out.body.append(piece);
            return true;
        });
    // The head decides, not result: an answer whose body broke off still has a status to judge,
    // and a stream stopped on purpose with read_body false is an answer too.
    if (!answered) return std::nullopt;
    out.complete = result.has_value() && !too_large;
    return out;
}

// 401 and 403 refuse the account; anything else outside 2xx leaves the service unavailable.
GameTaskStatus judge_status(int status) {
    // The difference lasts beyond this exchange: ensure_beta_grant makes a denial permanent for
    // the access, while after an unavailable service the next call may try again. Callers judge
    // the status before the body, so a 403 with a broken body still counts as a denial.
    if (status == 401 || status == 403) return task_fail(beta_denied());
    if (status < 200 || status > 299) return task_fail(beta_unavailable());
    return {};
}

std::optional<json> read_object(std::string_view body) {
    // exchange already keeps to this limit, but parse_challenge and parse_grant can also be called
    // with a body from elsewhere.
    if (body.size() > max_answer_bytes) return std::nullopt;
    auto parsed = text::parse_json_strict(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

// The pointer leads into the object, so the object must outlive it. A missing member and one of
// another type both give null.
const std::string* text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

// A whole number from 0 to 2^64-1; larger ones arrive as floating point and are refused.
std::optional<std::uint64_t> count_member(const json& object, const char* key) {
    // Nothing is converted: -1, 5.0 and "5" are all refused.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

// The text is valid UTF-8 here, so any control character shows up as a removed one.
bool has_control_characters(std::string_view text) { return text::remove_control_characters(text) != text; }

// Exactly 40 hex digits in either case, checked before join_session passes the text on to the
// session service.
bool is_server_id(std::string_view text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// With the replace handler, bytes that are not valid UTF-8, in an account name for example, become
// replacement characters. The default handler would throw instead.
net::Body json_request_body(const nlohmann::ordered_json& value) {
    return net::Body{"application/json", value.dump(-1, ' ', false, json::error_handler_t::replace)};
}

GameTaskResult<net::Url> service_address(const BetaAccess& access, std::string_view path) {
    auto url = net::resolve_url(access.base, path);
    if (!url) return task_fail(beta_unavailable());
    return std::move(*url);
}

GameTaskResult<Challenge> ask_challenge(const BetaAccess& access) {
    net::Request request;
    request.url = ZORV_TRY(service_address(access, challenge_path));
    const auto answer = exchange(*access.client, request, true);
    if (!answer) return task_fail(beta_unavailable());
    ZORV_TRY_VOID(judge_status(answer->status));
    if (!answer->complete) return task_fail(beta_unavailable());
    return parse_challenge(answer->body);
}

// The account's access token goes into this request alone; the beta service gets only the ticket
// and the name. The answer's body is left unread, because the status says whether the join was
// accepted.
GameTaskStatus join_session(const BetaAccess& access, const Challenge& challenge) {
    net::Request request = beta_post(access.join);
    request.headers.push_back({"Content-Type", "application/json"});
    nlohmann::ordered_json body;
    body["accessToken"] = access.account.access_token;
    body["selectedProfile"] = compact_uuid(access.account.uuid);
    body["serverId"] = challenge.server_id;
    request.body = json_request_body(body);
    const auto answer = exchange(*access.client, request, false);
    if (!answer) return task_fail(beta_unavailable());
    return judge_status(answer->status);
}

GameTaskResult<Grant> ask_grant(const BetaAccess& access, const Challenge& challenge) {
    net::Request request = beta_post(ZORV_TRY(service_address(access, session_path)));
    request.headers.push_back({"Content-Type", "application/json"});
    nlohmann::ordered_json body;
    body["ticket"] = challenge.ticket;
    body["username"] = access.account.name;
    request.body = json_request_body(body);
    const auto answer = exchange(*access.client, request, true);
    if (!answer) return task_fail(beta_unavailable());
    ZORV_TRY_VOID(judge_status(answer->status));
    if (!answer->complete) return task_fail(beta_unavailable());
    const Grant grant = ZORV_TRY(parse_grant(answer->body));
    // The grant must be for the account that joined, with both ids compared in compact form, so
    // "AB-12" and "ab12" agree. The shortest lifetime of 1000 ms exceeds the margin of 500 ms that
    // renew_grant takes off, so the resulting lifetime is always positive.
    if (compact_uuid(grant.uuid) != compact_uuid(access.account.uuid) || !detail::is_sha256_hex(grant.bearer) ||
        grant.expires_in_ms < shortest_grant_ms)
        return task_fail(beta_unavailable());
    return grant;
}

// The order is fixed: the join needs the challenge's server id, and the service trades the ticket
// only after the join. The first failure ends the renewal. The cache is left to ensure_beta_grant,
// which holds the lock.
GameTaskResult<CachedGrant> renew_grant(const BetaAccess& access) {
    const Challenge challenge = ZORV_TRY(ask_challenge(access));
    ZORV_TRY_VOID(join_session(access, challenge));
    const Grant grant = ZORV_TRY(ask_grant(access, challenge));
    // Whatever the service says, a bearer is used for at most five minutes, and never to the last
    // moment: a request sent just before the end would arrive after it.
    const std::uint64_t capped = std::min<std::uint64_t>(grant.expires_in_ms, longest_grant.count());
    const auto lifetime = std::chrono::milliseconds(capped) - grant_margin;
    return CachedGrant{grant.bearer, access.now() + lifetime};
}

}  // namespace

GameTaskResult<Challenge> parse_challenge(std::string_view body) {
    const auto object = read_object(body);
    if (!object) return task_fail(beta_unavailable());
    const std::string* ticket = text_member(*object, "ticket");
    const std::string* server_id = text_member(*object, "serverId");
    const auto expires = count_member(*object, "expiresInMs");
    if (!ticket || !server_id || !expires) return task_fail(beta_unavailable());
    // The ticket's length counts in bytes: 512 pass, 513 do not.
    if (ticket->empty() || ticket->size() > max_ticket_bytes || has_control_characters(*ticket) ||
        !is_server_id(*server_id) || *expires == 0)
        return task_fail(beta_unavailable());
    return Challenge{*ticket, *server_id, *expires};
}

// Checks only that the members are there with the right types; whether the grant suits the account
// is for ask_grant to judge.
GameTaskResult<Grant> parse_grant(std::string_view body) {
    const auto object = read_object(body);
    if (!object) return task_fail(beta_unavailable());
    const std::string* bearer = text_member(*object, "bearer");
    const std::string* uuid = text_member(*object, "uuid");
    const auto expires = count_member(*object, "expiresInMs");
    if (!bearer || !uuid || !expires) return task_fail(beta_unavailable());
    return Grant{*bearer, *uuid, *expires};
}

GameTaskResult<std::string> ensure_beta_grant(BetaAccess& access, std::optional<std::string_view> refused_bearer) {
    // Looked at before the lock as well, so a denied access fails at once instead of waiting
    // behind a renewal.
    if (access.denied) return task_fail(beta_denied());
    std::lock_guard lock(access.grant_lock);
    // The renewal this thread waited for may have ended in a refusal for good.
    if (access.denied) return task_fail(beta_denied());
    // If two threads are refused with bearer "a", the first to get the lock renews it to "b". The
    // second then finds "b" cached, which is not the one it was refused with, and takes it without
    // a request.
    if (access.grant && access.now() < access.grant->expiry &&
        !(refused_bearer && *refused_bearer == access.grant->bearer))
        return access.grant->bearer;
    // Dropped before the renewal, so a failed one leaves no old bearer behind for the next caller.
    access.grant.reset();
    auto renewed = renew_grant(access);
    if (!renewed) {
        if (renewed.error().kind() == GameTaskError::Kind::BetaDenied) access.denied = true;
        return task_fail(std::move(renewed.error()));
    }
    access.grant = std::move(*renewed);
    return access.grant->bearer;
}

}  // namespace zorv::game::beta
