/*
 * Builds the access object for the beta service and the addresses asked of it.
 * beta_service_endpoints checks the account, then the configured service address, and hands over
 * to beta::beta_http_client, which parses the addresses, builds the HTTP client and fills a shared
 * BetaAccess. beta_url and beta_installer_url then take that object and resolve paths against its
 * base. beta_path_allowed is a test on the path text alone and needs no access object. An unfit
 * account gives the denied error; failures over addresses, hashes or the client give the
 * unavailable one.
 */
#include "game/beta/beta.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "text/ascii.hpp"

namespace zorv::game::beta {
namespace {

bool is_lower_hex(std::string_view text) {
    // Holds for an empty text too, so the length has to be checked separately, as is_lower_sha256
    // does.
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_lower_sha256(std::string_view text) { return text.size() == 64 && is_lower_hex(text); }

// "<prefix><64 lower-case hex digits><suffix>", giving the digits.
std::optional<std::string_view> hash_between(std::string_view path, std::string_view prefix, std::string_view suffix) {
    // The exact length keeps prefix and suffix from overlapping in a short path and leaves room
    // for the 64 digits and nothing more.
    if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() != prefix.size() + 64 + suffix.size())
        return std::nullopt;
    // A view into the characters of `path`, valid no longer than they are.
    const std::string_view hash = path.substr(prefix.size(), 64);
    if (!is_lower_sha256(hash)) return std::nullopt;
    return hash;
}

}  // namespace

// "12AB-34cd" becomes "12ab34cd", so two spellings of one id compare equal. Neither length nor
// digits are checked.
std::string compact_uuid(std::string_view uuid) {
    std::string out;
    out.reserve(uuid.size());
    for (const char c : uuid) {
        if (c == '-') continue;
        out += text::ascii_lower(c);
    }
    return out;
}

bool beta_path_allowed(std::string_view path) {
    if (path == game_manifest_path || path == launcher_manifest_path) return true;
    if (hash_between(path, "/v1/beta/files/game/bootstrap/sha256/", ".zip") ||
        hash_between(path, "/v1/beta/launcher/files/sha256/", ".zip") ||
        hash_between(path, "/v1/beta/launcher/installers/sha256/", ".AppImage"))
        return true;
    // A game object sits in the folder named by the first two digits of its hash.
    constexpr std::string_view objects = "/v1/beta/files/game/objects/sha256/";
    // The 3 covers the two folder digits and the slash, as in "ab/" before a hash that starts with
    // "ab". With the length proven, the index and both substr calls below stay in range.
    if (!path.starts_with(objects) || path.size() != objects.size() + 3 + 64) return false;
    const std::string_view folder = path.substr(objects.size(), 2);
    const std::string_view hash = path.substr(objects.size() + 3);
    // The folder needs no digit check of its own: it equals the start of a hash already proven to
    // be lower-case hex.
    return path[objects.size() + 2] == '/' && is_lower_sha256(hash) && hash.starts_with(folder);
}

net::Request beta_post(const net::Url& address) {
    net::Request request;
    request.method = net::Method::Post;
    request.url = address;
    return request;
}

GameTaskResult<std::shared_ptr<BetaAccess>> beta_http_client(const accounts::Account& account, std::string_view base,
                                                             std::string_view join, const BetaSeams& seams) {
    auto base_url = net::parse_allowed_url(base);
    auto join_url = net::parse_allowed_url(join);
    if (!base_url || !join_url) return task_fail(beta_unavailable());
    auto client = net::HttpClient::build(net::beta_client_settings());
    if (!client) return task_fail(beta_unavailable());

    auto access = std::make_shared<BetaAccess>();
    access->base = std::move(*base_url);
    access->join = std::move(*join_url);
    access->account = account;
    access->client = std::move(*client);
    // Without a clock in `seams` the steady clock is used, which does not jump when the system
    // time is set.
    access->now = seams.now ? seams.now : MonotonicClock([] { return std::chrono::steady_clock::now(); });
    return access;
}

GameTaskResult<std::string> beta_url(const BetaAccess& access, std::string_view path) {
    auto url = net::resolve_url(access.base, path);
    if (!url) return task_fail(beta_unavailable());
    return url->text();
}

GameTaskResult<std::string> beta_installer_url(const BetaAccess& access, std::string_view sha256) {
    // Checked before it is joined into the path, so a slash or dots cannot change where the
    // address leads. Upper-case digits are refused, not lowered.
    if (!is_lower_sha256(sha256)) return task_fail(beta_unavailable());
    return beta_url(access, "/v1/beta/launcher/installers/sha256/" + std::string(sha256) + ".AppImage");
}

}  // namespace zorv::game::beta

namespace zorv::game {

GameTaskResult<std::shared_ptr<BetaAccess>> beta_service_endpoints(const accounts::Account& account,
                                                                   const config::Endpoints& endpoints) {
    // Comes before any address is parsed, so an account without a usable token is told it is
    // denied even when the endpoints are bad too.
    if (account.kind == accounts::AccountKind::offline || account.access_token.empty() || account.access_token == "0")
        return task_fail(beta_denied());
    const auto base = net::parse_url(endpoints.beta_service);
    // Demands a bare https origin: a base with the path "/x/", a query, a fragment or a user part
    // is refused.
    if (!base || base->scheme() != "https" || base->host().empty() || base->has_user() || base->has_password() ||
        base->query() || base->has_fragment() || base->path() != "/")
        return task_fail(beta_unavailable());
    // The service address is parsed again there by parse_allowed_url, so it has to pass both
    // checks; the join address meets just that one.
    return beta::beta_http_client(account, endpoints.beta_service, endpoints.session_join);
}

std::string_view beta_error_key(const GameTaskError& error) {
    // Each kind other than BetaDenied reads as unavailable, so a new kind needs its own case here
    // to get its own text.
    return error.kind() == GameTaskError::Kind::BetaDenied ? "update.betaDenied" : "update.betaUnavailable";
}

}  // namespace zorv::game
