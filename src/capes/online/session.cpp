/*
 * Opens and keeps the online session of the current account and sends requests with its bearer.
 * Opening runs over a WebSocket: challenge, join at the session server, authenticate, answer. The
 * bearer from that answer then serves plain HTTP requests, while a keep-alive thread owns the
 * socket and ends it when the session is stopped or idle. Session and thread share only the cells:
 * last use, stop and alive. The cache holds the current session and recent failures under its
 * entries lock, and a second lock lets one caller open at a time.
 */
#include "capes/online/session.hpp"

#include <algorithm>
#include <functional>
#include <list>
#include <thread>

#include "config/endpoints.hpp"
#include "core/core.hpp"
#include "os/environment.hpp"
#include "text/ascii.hpp"
#include "text/json_reader.hpp"
#include "text/uuid.hpp"

namespace zorv::capes {

using nlohmann::json;

namespace {

constexpr std::string_view built_in_online_url = "https://online.zorvclient.net";
constexpr std::string_view session_path = "/v1/community/session";
constexpr std::size_t max_failure_records = 4;

OnlineSessionError unavailable() { return {SessionErrorKind::Unavailable, 0}; }

bool is_hex_text(const json& value, std::size_t length) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The type of a message object, or empty.
std::string type_of(const json& message) {
    if (!message.is_object()) return {};
    const auto found = message.find("type");
    if (found == message.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

// The next JSON text message; a close, a failure, a timeout or text that is not JSON: Unavailable.
std::expected<json, OnlineSessionError> read_session_message(WebSocket& socket, milliseconds limit) {
    const ReadResult read = socket.read_text(limit);
    if (read.status != ReadStatus::Message) return std::unexpected(unavailable());
    auto message = text::parse_json_strict(read.text);
    if (!message) return std::unexpected(unavailable());
    return std::move(*message);
}

// A token goes in this request's body: it follows no redirect anywhere.
const net::HttpClient& join_client() {
    static const net::HttpClient& client = net::fixed_client([] {
        net::ClientSettings settings = net::shared_client_settings();
        settings.redirects = net::Redirects::Refuse;
        return settings;
    }());
    return client;
}

std::expected<void, OnlineSessionError> join_session_server(const accounts::OnlineIdentity& identity,
                                                            const std::string& server_id) {
    const std::string address = os::env_string("ZORV_JOIN_URL").value_or(config::endpoints().session_join);
    auto url = net::parse_allowed_url(address);
    if (!url) return std::unexpected(unavailable());
    std::string profile = identity.uuid;
    // The join request takes the id without dashes.
    std::erase(profile, '-');
    net::Request request;
    request.method = net::Method::Post;
    request.url = std::move(*url);
    request.body = net::json_body(
        json{{"accessToken", identity.access_token}, {"selectedProfile", profile}, {"serverId", server_id}});
    request.body_limit = 64 * 1024;
    const auto answer = join_client().send(request);
    if (!answer) return std::unexpected(unavailable());
    if (answer->status >= 200 && answer->status <= 299) return {};
    // These two statuses mean the token was refused, which online_session_for_current_account
    // answers by refreshing the account and trying once more. The other failures here get no such
    // second try.
    if (answer->status == 401 || answer->status == 403) return std::unexpected(OnlineSessionError{SessionErrorKind::AuthFailed, 0});
    return std::unexpected(unavailable());
}

// Needs an object, which holds once type_of has found a type in the message. The id is normalised
// before the comparison, so `uuid` must already be in that form.
bool answer_names(const json& message, const std::string& uuid) {
    const auto found = message.find("uuid");
    if (found == message.end() || !found->is_string()) return false;
    return text::normalize_uuid(found->get<std::string>()) == uuid;
}

// Keep-alive threads are never detached: finished ones are joined when the next one starts, and
// the rest are stopped and joined when the program ends.
class KeepAliveThreads {
public:
    void start(std::shared_ptr<SessionCells> cells, std::function<void()> body) {
        std::lock_guard lock(mutex_);
        std::erase_if(threads_, [](Entry& entry) {
            // Alive is cleared as the last step of the thread's loop, so the join below waits for
            // little more than its return.
            if (entry.cells->alive) return false;
            if (entry.thread.joinable()) entry.thread.join();
            return true;
        });
        threads_.push_back(Entry{std::move(cells), std::thread(std::move(body))});
    }
    ~KeepAliveThreads() {
        std::lock_guard lock(mutex_);
        // All are told to stop before the first is joined, so their last turns run side by side
        // and not one after another.
        for (auto& entry : threads_) entry.cells->stop = true;
        for (auto& entry : threads_)
            if (entry.thread.joinable()) entry.thread.join();
    }

private:
    struct Entry {
        std::shared_ptr<SessionCells> cells;
        std::thread thread;
    };
    std::mutex mutex_;
    std::list<Entry> threads_;
};

KeepAliveThreads& keepalive_threads() {
    static KeepAliveThreads threads;
    return threads;
}

void online_keepalive_loop(std::shared_ptr<WebSocket> socket, std::shared_ptr<SessionCells> cells,
                           SessionTimings timings) {
    auto last_ping = SteadyClock::now();
    // After a stop or an idle end the server gets a proper close; where the connection has already
    // failed or closed, the handshake is left out.
    bool close_handshake = true;
    while (true) {
        // A stop takes effect at the next pass, once the read of up to timings.turn has returned.
        if (cells->stop) break;
        SteadyClock::time_point last_use;
        {
            std::lock_guard lock(cells->last_use_mutex);
            last_use = cells->last_use;
        }
        const auto now = SteadyClock::now();
        // Pings do not count as use: without requests the session ends after the idle time,
        // however well the socket works.
        if (now - last_use > timings.idle) break;
        if (now - last_ping >= timings.ping) {
            if (!socket->send_text(R"({"type":"ping"})", timings.io)) {
                close_handshake = false;
                break;
            }
            last_ping = SteadyClock::now();
        }
        // The read doubles as the loop's pause and takes in what the server sends. Only a close
        // ends the loop here; any other outcome goes on to the next pass.
        const ReadResult read = socket->read_text(timings.turn);
        if (read.status == ReadStatus::Closed) {
            close_handshake = false;
            break;
        }
    }
    if (close_handshake) socket->close(timings.io);
    // The socket goes before alive is cleared, so a session seen as dead holds no connection any
    // more.
    socket.reset();
    cells->alive = false;
}

}  // namespace

bool OnlineSession::has_capability(std::string_view name) const {
    return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

bool check_server_id(const json& id) { return is_hex_text(id, 40); }

OnlineSessionError session_error_code(const json& message) {
    if (!message.is_object()) return unavailable();
    const auto code = message.find("code");
    if (code == message.end() || !code->is_string()) return unavailable();
    const auto& text = code->get_ref<const std::string&>();
    if (text == "RATE_LIMIT") {
        // Stands when retryAfter is missing or not an unsigned whole number: 30 gives 30, while -5
        // or the text "30" gives 60.
        std::uint64_t seconds = 60;
        const auto retry = message.find("retryAfter");
        if (retry != message.end() && retry->is_number_unsigned()) seconds = retry->get<std::uint64_t>();
        return {SessionErrorKind::RateLimited, seconds};
    }
    if (text == "AUTH_FAILED") return {SessionErrorKind::AuthFailed, 0};
    if (text == "BANNED" || text == "EMAIL_REQUIRED" || text == "MINECRAFT_REQUIRED") return {SessionErrorKind::NotLinked, 0};
    return unavailable();
}

std::expected<net::Url, OnlineSessionError> online_base_url() {
    const std::string text = os::env_string("ZORV_ONLINE_URL").value_or(std::string(built_in_online_url));
    auto url = net::parse_allowed_url(text);
    if (!url) return std::unexpected(unavailable());
    return std::move(*url);
}

std::string base_text(const net::Url& base) {
    // Several slashes at the end all go, so callers can add a path that begins with one.
    std::string text = base.text();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::expected<OpenedSession, OnlineSessionError> open_online_session(const accounts::OnlineIdentity& identity,
                                                                     const std::vector<std::string>& capabilities,
                                                                     const SessionTimings& timings) {
    auto base = online_base_url();
    if (!base) return std::unexpected(base.error());
    if (base->host().empty()) return std::unexpected(unavailable());
    const auto address = websocket_address(*base, session_path);
    if (!address) return std::unexpected(unavailable());
    auto socket = WebSocket::open(*address, timings.connect, timings.io);
    if (!socket) {
        // No message came to read a waiting time from, so 60 seconds are used, the same default as
        // in session_error_code.
        if (socket.error().rate_limited) return std::unexpected(OnlineSessionError{SessionErrorKind::RateLimited, 60});
        return std::unexpected(unavailable());
    }

    auto first = read_session_message(**socket, timings.io);
    if (!first) return std::unexpected(first.error());
    const std::string first_type = type_of(*first);
    if (first_type == "error") return std::unexpected(session_error_code(*first));
    if (first_type != "challenge") return std::unexpected(unavailable());
    const auto server_id = first->find("serverId");
    // The id is sent on to the session server, so its form is checked before that.
    if (server_id == first->end() || !check_server_id(*server_id)) return std::unexpected(unavailable());
    // As in a Minecraft login, the join comes before the message that names the player, since the
    // other side can confirm it only once it is done.
    if (auto joined = join_session_server(identity, server_id->get<std::string>()); !joined)
        return std::unexpected(joined.error());

    const json authenticate = {{"capabilities", capabilities}, {"type", "authenticate"}, {"username", identity.name}};
    if (!(*socket)->send_text(authenticate.dump(), timings.io)) return std::unexpected(unavailable());

    auto answer = read_session_message(**socket, timings.io);
    if (!answer) return std::unexpected(answer.error());
    const std::string answer_type = type_of(*answer);
    if (answer_type == "error") return std::unexpected(session_error_code(*answer));
    // "unlinked" is no error at this level: the message goes back whole, and get_online_session
    // turns it into NotLinked.
    if (answer_type != "authenticated" && answer_type != "unlinked") return std::unexpected(unavailable());
    // An answer for another player is refused rather than tied to this account.
    if (!answer_names(*answer, identity.uuid)) return std::unexpected(unavailable());
    return OpenedSession{std::move(*socket), std::move(*answer), std::move(*base)};
}

std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> start_online_session(const std::string& account_uuid,
                                                                                       OpenedSession opened,
                                                                                       const SessionTimings& timings) {
    const json& message = opened.message;
    auto session = std::make_shared<OnlineSession>();
    session->account_uuid = account_uuid;
    if (const auto list = message.find("capabilities"); list != message.end() && list->is_array())
        for (const auto& item : *list)
            if (item.is_string()) session->capabilities.push_back(item.get<std::string>());
    const auto bearer = message.find("bearer");
    if (bearer == message.end() || !is_hex_text(*bearer, 64)) return std::unexpected(unavailable());
    session->bearer = bearer->get<std::string>();
    std::uint64_t expires_ms = 0;
    if (const auto expires = message.find("expiresInMs"); expires != message.end() && expires->is_number_unsigned())
        expires_ms = expires->get<std::uint64_t>();
    // A missing or odd lifetime is still 0 here and is raised to min_expiry; a huge one is cut to
    // max_expiry, which also keeps the later addition to the clock in range. The minimum must not
    // exceed the maximum.
    expires_ms = std::clamp<std::uint64_t>(expires_ms, static_cast<std::uint64_t>(timings.min_expiry.count()),
                                           static_cast<std::uint64_t>(timings.max_expiry.count()));

    // Every request reaches the server the WebSocket reached.
    const net::Url& base = opened.base;
    net::ClientSettings settings = net::online_client_settings();
    settings.connect_timeout = timings.connect;
    settings.request_timeout = timings.request;
    // A proxy would look up the host itself, so the address pinned below holds only without one.
    settings.use_proxy = false;
    const std::string host = text::ascii_lower(base.host());
    const std::uint16_t port = base.port().value_or(base.scheme() == "https" ? 443 : 80);
    const std::string& peer = opened.socket->peer_address();
    // The pin is host, port and address parted by colons, so an IPv6 peer, known by its own
    // colons, goes in brackets. A host that is itself a bracketed address needs no lookup and gets
    // no pin.
    if (host.empty() || host.front() != '[')
        settings.pinned_address = host + ":" + std::to_string(port) + ":" +
                                  (peer.find(':') != std::string::npos ? "[" + peer + "]" : peer);
    auto client = net::HttpClient::build(std::move(settings));
    if (!client) return std::unexpected(unavailable());
    session->client = std::shared_ptr<const net::HttpClient>(std::move(*client));
    session->base_address = base_text(base);

    const auto now = SteadyClock::now();
    session->expiry = now + milliseconds(expires_ms);
    session->cells = std::make_shared<SessionCells>();
    // Set before the thread starts, so that its first idle check counts from now.
    session->cells->last_use = now;

    auto cells = session->cells;
    // The thread alone holds the connection from here on.
    keepalive_threads().start(cells, [socket = std::shared_ptr<WebSocket>(std::move(opened.socket)), cells,
                                      timings]() mutable { online_keepalive_loop(std::move(socket), cells, timings); });
    return session;
}

void touch_online_session(const OnlineSession& session) {
    std::lock_guard lock(session.cells->last_use_mutex);
    session.cells->last_use = SteadyClock::now();
}

namespace {

// Sets the flag only; the keep-alive thread closes the socket in its own time, so the caller does
// not wait for the network. HTTP requests already running are not cut off.
void stop(const std::shared_ptr<OnlineSession>& session) {
    if (session) session->cells->stop = true;
}

}  // namespace

std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> get_online_session(
    OnlineSessionCache& cache, const accounts::OnlineIdentity& identity, const SessionTimings& timings) {
    // Read before waiting for the lock, to tell failures from during the wait from older ones. Say
    // it is 5: the opener ahead fails and records 6, so the waiter returns that failure, as 6 > 5.
    // A caller that comes later reads 6 and opens anew, as 6 > 6 is false.
    const std::uint64_t start_generation = cache.generation.load();
    // Openings take turns; a caller that waited here finds the session the one before it opened,
    // or its failure.
    std::lock_guard opening(cache.opening);
    {
        auto entries = cache.entries.lock();
        if (const auto& current = entries->current) {
            // Reuse needs the same account, a running thread, no stop and more than reuse_margin
            // left before expiry: with a margin of 10 seconds, a session that ends in 8 is
            // replaced, so a request does not start on a bearer about to run out.
            if (current->account_uuid == identity.uuid && current->alive() && !current->stopped() &&
                SteadyClock::now() + timings.reuse_margin < current->expiry) {
                touch_online_session(*current);
                return current;
            }
            // Stopped before the new opening, so even if that fails the old session is no longer
            // current.
            stop(current);
            entries->current.reset();
        }
        // The token must match too, so a caller with a refreshed one is not given the old token's
        // failure.
        for (const auto& failure : entries->failures)
            if (failure->generation > start_generation && failure->account_uuid == identity.uuid &&
                failure->access_token == identity.access_token)
                return std::unexpected(failure->error);
    }

    // The entries lock is not held during the opening, so closing or installing a session need not
    // wait for the network.
    std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> result = [&]()
        -> std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError> {
        auto opened = open_online_session(identity, cape_capabilities, timings);
        if (!opened) return std::unexpected(opened.error());
        if (type_of(opened->message) == "unlinked") return std::unexpected(OnlineSessionError{SessionErrorKind::NotLinked, 0});
        return start_online_session(identity.uuid, std::move(*opened), timings);
    }();

    const std::uint64_t generation = cache.generation.fetch_add(1) + 1;
    auto entries = cache.entries.lock();
    // Either outcome outdates this account's earlier failures, so the list holds at most one per
    // account.
    std::erase_if(entries->failures, [&](const auto& failure) { return failure->account_uuid == identity.uuid; });
    if (!result) {
        // New failures go to the back, so the oldest one, at the front, makes room.
        if (entries->failures.size() >= max_failure_records) entries->failures.erase(entries->failures.begin());
        entries->failures.push_back(std::make_shared<const SessionFailure>(
            SessionFailure{result.error(), identity.uuid, identity.access_token, generation}));
        return result;
    }
    // Another session may have been installed during the opening. It is stopped and not just
    // dropped, as its thread does not depend on the session object and would run on until idle.
    stop(entries->current);
    entries->current = *result;
    return result;
}

void install_online_session(OnlineSessionCache& cache, std::shared_ptr<OnlineSession> session) {
    auto entries = cache.entries.lock();
    stop(entries->current);
    entries->current = std::move(session);
    // Unlike an ordinary opening, this forgets the failures of every account.
    entries->failures.clear();
}

void close_online_session(OnlineSessionCache& cache) {
    std::shared_ptr<OnlineSession> taken;
    {
        auto entries = cache.entries.lock();
        // Taken out under the lock, so the next lookup finds no session and opens a new one.
        taken = std::move(entries->current);
        entries->current.reset();
    }
    stop(taken);
}

Result<SessionForAccount> online_session_for_current_account(Core& core) {
    auto online = accounts::online_account(core);
    if (!online) return fail(online.error());
    auto session = get_online_session(core.online_sessions, online->identity);
    if (session) return SessionForAccount{online->identity, std::move(*session)};
    // Only a refused login is worth a refresh, and just one: a second refusal is returned as the
    // error.
    if (session.error().kind != SessionErrorKind::AuthFailed) return fail(online_session_error(session.error()));
    const auto fresh = accounts::refresh_current_account(core, online->account);
    if (!fresh) return fail(app_error("community.loginExpired"));
    auto again = get_online_session(core.online_sessions, *fresh);
    if (!again) return fail(online_session_error(again.error()));
    return SessionForAccount{*fresh, std::move(*again)};
}

AppError online_session_error(const OnlineSessionError& error) {
    switch (error.kind) {
        case SessionErrorKind::NotLinked:
            return app_error("community.notLinked");
        case SessionErrorKind::AuthFailed:
            return app_error("community.loginExpired");
        case SessionErrorKind::RateLimited:
            return app_error_with_number("community.rateLimited", error.retry_after);
        case SessionErrorKind::Unavailable:
            break;
    }
    return app_error("community.unavailable");
}

Result<CapeAnswer> read_cape_answer(const net::HttpClient& client, net::Request request, std::size_t limit) {
    // One byte over the limit is enough to know the answer is too long.
    request.body_limit = limit + 1;
    std::string body;
    bool over = false;
    const auto head = client.stream(
        request, [](const net::ResponseHead&) { return true; },
        [&](std::string_view piece) {
            // This cannot wrap, as the stream is stopped once the body holds limit + 1 bytes. With
            // a limit of 10 and 8 bytes read, a piece of 5 has room for 3, making 11, and the
            // answer is over.
            const std::size_t room = limit + 1 - body.size();
            body.append(piece.substr(0, room));
            if (body.size() > limit) {
                over = true;
                return false;
            }
            return true;
        });
    // Looked at before `head`, so an answer cut off by the callback is reported as too long,
    // whatever the stream itself returned.
    if (over) return fail(app_error_with_detail("cape.unavailable", "answer over its limit"));
    if (!head) {
        if (head.error().kind == net::HttpErrorKind::TooLarge)
            return fail(app_error_with_detail("cape.unavailable", "answer over its limit"));
        // The address may carry ids; the detail names only what went wrong.
        std::string text = head.error().text;
        const std::string& address = request.url.text();
        // Each search starts from the front again, since a removal can join two halves into a new
        // match. An empty address would match for ever, hence the check.
        for (auto at = text.find(address); !address.empty() && at != std::string::npos; at = text.find(address))
            text.erase(at, address.size());
        return fail(app_error_with_string("cape.unavailable", std::move(text)));
    }
    return CapeAnswer{static_cast<std::uint16_t>(head->status), std::move(body)};
}

Result<CapeAnswer> session_request(const OnlineSession& session, net::Method method, std::string_view path,
                                   const std::optional<json>& body, const std::optional<std::string>& idempotency_key,
                                   std::size_t limit) {
    // Touched before, so the session does not go idle just as the request begins, and again after
    // it, so the idle time counts from the end of a long one.
    touch_online_session(session);
    net::Request request;
    request.method = method;
    auto url = net::parse_url(session.base_address + std::string(path));
    if (!url) return fail(app_error_with_detail("cape.unavailable", "invalid request address"));
    request.url = std::move(*url);
    request.headers.push_back({"Authorization", "Bearer " + session.bearer});
    if (idempotency_key) request.headers.push_back({"Idempotency-Key", *idempotency_key});
    if (body) request.body = net::Body{"application/json; charset=utf-8", net::json_body(*body).bytes};
    // A refusal such as 401 is an answer too; the session stays in the cache until a caller closes
    // it.
    auto answer = read_cape_answer(*session.client, std::move(request), limit);
    touch_online_session(session);
    return answer;
}

const net::HttpClient& online_http_client() {
    static const net::HttpClient& client = net::fixed_client(net::online_client_settings());
    return client;
}

}  // namespace zorv::capes
