#pragma once

// The authenticated session with the online service: a WebSocket on which the launcher proves its
// Minecraft sign-in, a short-lived bearer for the service's HTTP requests, and the keep-alive
// thread that holds the WebSocket open. One session at a time is cached and shared by every
// caller; all of it is blocking, for the blocking pool and worker threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/refresh.hpp"
#include "base/error.hpp"
#include "capes/online/websocket.hpp"
#include "core/cape_state.hpp"
#include "net/net.hpp"

namespace zorv {
struct Core;
}

namespace zorv::capes {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every time limit of the session in one place, so tests can shorten them.
struct SessionTimings {
    milliseconds connect{8000};        // per address
    milliseconds io{12000};            // each read and write while opening
    milliseconds request{25000};       // a whole request of the session's client
    milliseconds ping{30000};          // between the keep-alive's pings
    milliseconds idle{40000};          // unused this long: the keep-alive closes
    milliseconds turn{400};            // the keep-alive's longest wait for a message
    milliseconds reuse_margin{30000};  // not reused with this little left before expiry
    milliseconds min_expiry{1000};
    milliseconds max_expiry{300000};
};

enum class SessionErrorKind { NotLinked, AuthFailed, RateLimited, Unavailable };

struct OnlineSessionError {
    SessionErrorKind kind = SessionErrorKind::Unavailable;
    std::uint64_t retry_after = 0;  // seconds, for RateLimited
    bool operator==(const OnlineSessionError&) const = default;
};

// What the session shares with its keep-alive thread.
struct SessionCells {
    std::mutex last_use_mutex;
    SteadyClock::time_point last_use;
    std::atomic<bool> stop{false};
    std::atomic<bool> alive{true};
};

struct OnlineSession {
    std::string account_uuid;  // dashed, lower case
    std::string base_address;  // no trailing "/"
    std::string bearer;
    std::vector<std::string> capabilities;
    SteadyClock::time_point expiry;
    std::shared_ptr<const net::HttpClient> client;  // pinned to the WebSocket's address
    std::shared_ptr<SessionCells> cells;

    [[nodiscard]] bool alive() const { return cells->alive.load(); }
    [[nodiscard]] bool stopped() const { return cells->stop.load(); }
    [[nodiscard]] bool has_capability(std::string_view name) const;
};

struct SessionFailure {
    OnlineSessionError error;
    std::string account_uuid;
    std::string access_token;
    std::uint64_t generation = 0;
};

// An opened WebSocket after the service's final opening answer ("authenticated" or "unlinked").
// Whoever holds it owns the connection: start_online_session hands it to a keep-alive thread, the
// account link reads and writes it for its own protocol.
struct OpenedSession {
    std::unique_ptr<WebSocket> socket;
    nlohmann::json message;
    net::Url base;
};

struct CapeAnswer {
    std::uint16_t status = 0;
    std::string body;
};

inline const std::vector<std::string> cape_capabilities = {"cape_library_v1"};

// ZORV_ONLINE_URL, else the built-in address, under the URL rule.
[[nodiscard]] std::expected<net::Url, OnlineSessionError> online_base_url();
// The base text without its trailing "/".
[[nodiscard]] std::string base_text(const net::Url& base);

// Connects, joins the Minecraft session service on the challenge and authenticates.
[[nodiscard]] std::expected<OpenedSession, OnlineSessionError> open_online_session(
    const accounts::OnlineIdentity& identity, const std::vector<std::string>& capabilities,
    const SessionTimings& timings = {});
// The session record of an "authenticated" answer; starts its keep-alive thread.
[[nodiscard]] std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> start_online_session(
    const std::string& account_uuid, OpenedSession opened, const SessionTimings& timings = {});

// The cached session when it is still good for the identity, else a new one. Callers wait for an
// opening in progress and share its failure.
[[nodiscard]] std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> get_online_session(
    OnlineSessionCache& cache, const accounts::OnlineIdentity& identity, const SessionTimings& timings = {});
// Installs a session opened elsewhere (the account link) as the current one; clears the failures.
void install_online_session(OnlineSessionCache& cache, std::shared_ptr<OnlineSession> session);
// Takes the current session out and asks its keep-alive thread to close the WebSocket.
void close_online_session(OnlineSessionCache& cache);

struct SessionForAccount {
    accounts::OnlineIdentity identity;
    std::shared_ptr<OnlineSession> session;
};
// The community features' entry: the current account's session, with one renewal after AuthFailed.
[[nodiscard]] Result<SessionForAccount> online_session_for_current_account(Core& core);

void touch_online_session(const OnlineSession& session);

// Any status is an answer; a transport failure or a body over limit is "cape.unavailable".
[[nodiscard]] Result<CapeAnswer> session_request(const OnlineSession& session, net::Method method,
                                                 std::string_view path, const std::optional<nlohmann::json>& body,
                                                 const std::optional<std::string>& idempotency_key,
                                                 std::size_t limit);
[[nodiscard]] Result<CapeAnswer> read_cape_answer(const net::HttpClient& client, net::Request request,
                                                  std::size_t limit);

// The "community." key of a failure.
[[nodiscard]] AppError online_session_error(const OnlineSessionError& error);

// The client of the official-capes requests: 15 s, no redirects; built once.
[[nodiscard]] const net::HttpClient& online_http_client();

// The parts of the opening, for tests.
[[nodiscard]] bool check_server_id(const nlohmann::json& id);
[[nodiscard]] OnlineSessionError session_error_code(const nlohmann::json& message);

}  // namespace zorv::capes
