#pragma once

// Beta access. The beta service hands the beta channel's files only to players it has admitted,
// who prove who they are the way a Minecraft server asks them to: the service issues a challenge,
// the launcher joins it at the Minecraft session service with the account's Minecraft token, and
// the service then trades the challenge's ticket for a short-lived bearer that authorises every
// further request. Errors carry only two fixed texts, so no token, ticket or bearer reaches a
// message.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/endpoints.hpp"
#include "core/account_state.hpp"
#include "game/common/errors.hpp"
#include "net/net.hpp"

namespace zorv::game {

inline constexpr std::string_view beta_unavailable_text = "Beta service unavailable";
inline constexpr std::string_view beta_denied_text = "Beta access denied or expired";

[[nodiscard]] inline GameTaskError beta_unavailable() {
    return GameTaskError::beta_unavailable(std::string(beta_unavailable_text));
}
[[nodiscard]] inline GameTaskError beta_denied() { return GameTaskError::beta_denied(std::string(beta_denied_text)); }

// The answer to GET /v1/beta/challenge.
struct Challenge {
    std::string ticket;
    std::string server_id;  // what the session join names as the server
    std::uint64_t expires_in_ms = 0;
    bool operator==(const Challenge&) const = default;
};

// The answer to POST /v1/beta/session.
struct Grant {
    std::string bearer;
    std::string uuid;
    std::uint64_t expires_in_ms = 0;
    bool operator==(const Grant&) const = default;
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct CachedGrant {
    std::string bearer;
    std::chrono::steady_clock::time_point expiry;  // on the access's monotonic clock
};

// One per task and account on the beta channel, shared between the task's threads. Built only by
// beta_http_client (or beta_service_endpoints), which checks the addresses.
struct BetaAccess {
    net::Url base;  // the beta service; every authorised request stays on its origin
    net::Url join;  // the Minecraft session service's join address
    accounts::Account account;
    std::unique_ptr<net::HttpClient> client;  // no redirects, 30 s per request
    MonotonicClock now;

    // Held for the whole of a renewal, its requests included, so one renewal serves every
    // thread that was refused at the same time.
    std::mutex grant_lock;
    std::optional<CachedGrant> grant;  // under grant_lock
    // Only ever goes from false to true; then every request through this access is refused.
    std::atomic<bool> denied{false};
};

// The beta access of the beta service in the endpoints record for the account. An offline account
// or one without a Minecraft access token is denied; a base that is not https with a host, no user
// information, query or fragment and the path "/" leaves the service unavailable.
[[nodiscard]] GameTaskResult<std::shared_ptr<BetaAccess>> beta_service_endpoints(const accounts::Account& account,
                                                                                 const config::Endpoints& endpoints);

// The access of the configured game channel: none for "stable", a new BetaAccess for "beta"
// (denied without an account); any other channel name leaves the beta service unavailable.
[[nodiscard]] GameTaskResult<std::shared_ptr<BetaAccess>> game_channel_access(
    std::string_view channel, const std::optional<accounts::Account>& account, const config::Endpoints& endpoints);

// The access of the configured game channel: none for "stable", a new BetaAccess for "beta"
// (denied without an account); any other channel name leaves the beta service unavailable.
[[nodiscard]] GameTaskResult<std::shared_ptr<BetaAccess>> game_channel_access(
    std::string_view channel, const std::optional<accounts::Account>& account, const config::Endpoints& endpoints);

// The launcher update's message key of a beta failure: "update.betaDenied" or
// "update.betaUnavailable".
[[nodiscard]] std::string_view beta_error_key(const GameTaskError& error);

// The body of the beta launcher manifest, which the launcher update reads.
[[nodiscard]] GameTaskResult<std::string> fetch_beta_launcher_manifest(BetaAccess& access);

}  // namespace zorv::game

namespace zorv::game::beta {

inline constexpr std::string_view challenge_path = "/v1/beta/challenge";
inline constexpr std::string_view session_path = "/v1/beta/session";
inline constexpr std::string_view game_manifest_path = "/v1/beta/linux-x64/manifest";
inline constexpr std::string_view launcher_manifest_path = "/v1/beta/launcher/linux-x64/manifest";
inline constexpr std::size_t max_answer_bytes = 16384;  // a challenge or grant
inline constexpr std::size_t max_ticket_bytes = 512;
inline constexpr std::chrono::milliseconds longest_grant{300000};
inline constexpr std::chrono::milliseconds grant_margin{500};
inline constexpr std::uint64_t shortest_grant_ms = 1000;
inline constexpr std::size_t max_launcher_manifest_bytes = std::size_t{16} << 20;

struct BetaSeams {
    MonotonicClock now;  // std::chrono::steady_clock when empty
};

// Builds the access with a client of its own. Both addresses must pass the URL rule, so neither
// the Minecraft token nor a bearer ever travels unencrypted to another machine.
[[nodiscard]] GameTaskResult<std::shared_ptr<BetaAccess>> beta_http_client(const accounts::Account& account,
                                                                           std::string_view base,
                                                                           std::string_view join,
                                                                           const BetaSeams& seams = {});

// The base joined with a path beginning with "/".
[[nodiscard]] GameTaskResult<std::string> beta_url(const BetaAccess& access, std::string_view path);

// What an authorised GET may add: where a range starts, and for file bodies the download's limits.
struct BetaGetOptions {
    std::optional<std::uint64_t> offset;
    std::optional<net::InactivityLimit> inactivity;  // replaces the 30 s limit for long bodies
    const std::atomic<bool>* cancel = nullptr;
};

// An answer as the caller's handlers saw it; they never see a 401 or a 403.
struct BetaAnswer {
    net::ResponseHead head;
    std::optional<net::HttpError> body_error;  // the body broke off, or a handler stopped it
};

// The one authorised GET: only to the base's origin and the allowed paths (anything else is
// refused without a request), with the bearer, renewing it once on a 401. A 403 marks the access
// denied. Any other status reaches the handlers; the caller judges it.
[[nodiscard]] GameTaskResult<BetaAnswer> beta_get(BetaAccess& access, std::string_view address,
                                                  const BetaGetOptions& options, const net::HeadHandler& on_head,
                                                  const net::ChunkHandler& on_chunk);

// An authorised GET read into memory: the status, and for a 2xx answer at most limit + 1 bytes of
// the body.
struct BetaBody {
    int status = 0;
    std::string body;
    bool too_large = false;  // more than limit bytes came
    bool complete = false;   // the whole body arrived within the limit
};
[[nodiscard]] GameTaskResult<BetaBody> beta_get_body(BetaAccess& access, std::string_view address,
                                                     std::size_t limit, const std::atomic<bool>* cancel = nullptr);

// A bearer that is valid now: the cached one, or a fresh grant. A refused bearer that is still the
// cached one is renewed; an older one gets the newer grant without a second renewal.
[[nodiscard]] GameTaskResult<std::string> ensure_beta_grant(BetaAccess& access,
                                                            std::optional<std::string_view> refused_bearer);

// The address of the launcher installer with that SHA-256 (64 lower-case hex digits).
[[nodiscard]] GameTaskResult<std::string> beta_installer_url(const BetaAccess& access, std::string_view sha256);

// "-" removed and A-Z lowered: the form the session service and the grant compare.
[[nodiscard]] std::string compact_uuid(std::string_view uuid);

// The answers' bodies as records, each checked against its rules.
[[nodiscard]] GameTaskResult<Challenge> parse_challenge(std::string_view body);
[[nodiscard]] GameTaskResult<Grant> parse_grant(std::string_view body);

// The paths an authorised request may ask for: the two manifests and files stored by their
// SHA-256 in lower case.
[[nodiscard]] bool beta_path_allowed(std::string_view path);

// A POST to the address, for the caller to give a body and send with the access's client.
[[nodiscard]] net::Request beta_post(const net::Url& address);

}  // namespace zorv::game::beta
