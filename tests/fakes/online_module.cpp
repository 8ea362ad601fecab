// The fake online service's session: the WebSocket opening (challenge, the Minecraft join check,
// authenticate, the answer), scripted variants of every step, and a log of what the client did
// (connections, handshake headers, authenticate messages, pings, close frames).

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/minecraft_sessions.hpp"
#include "fakes/online_service.hpp"
#include "fakes/test_ca.hpp"

namespace zorv::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The generator is thread_local, so connection threads draw from it without a lock. 2^64 divides
// evenly by 16, so the modulo favours no digit.
std::string random_hex(std::size_t length) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += digits[generator() % 16];
    return out;
}

// Cuts the 32 compact characters into groups of 8, 4, 4, 4 and 12, which gives 36 with the dashes.
// Text whose compact form has another length comes back exactly as given, dashes and case
// included, so a scripted odd UUID survives.
std::string dashed_lower(std::string_view uuid) {
    const std::string compact = compact_uuid_text(uuid);
    if (compact.size() != 32) return std::string(uuid);
    return compact.substr(0, 8) + "-" + compact.substr(8, 4) + "-" + compact.substr(12, 4) + "-" +
           compact.substr(16, 4) + "-" + compact.substr(20);
}

// Everything the service grants; the client asks for less.
const json granted_capabilities = {"cape_library_v1", "account_link_v1",   "activity_v1",
                                   "supporter_cosmetics_v1", "account_manage_v1", "redemption_v1"};

// One thread runs per listener and one per accepted connection, all with blocking I/O. A
// connection goes from accept_loop to serve, then handle, which picks either session or pass_on.
// mutex_ guards the script, the logs and the bearers; threads_mutex_ guards the worker list and
// the open descriptors. Neither is recursive, so script_value and step_delay must not be called
// with mutex_ held.
class OnlineService final : public OnlineBearers {
public:
    OnlineService() = default;
    ~OnlineService() override { stop(); }

    // The order matters: listen starts a thread that may serve a client at once, so sessions_ and
    // upstream_port_ are set before the first listener, and tls_ is complete before the secure
    // one. Without a TLS identity there is no secure listener and origin(true) stays empty.
    void start(Router& router) {
        sessions_ = router.shared<MinecraftSessions>("minecraft-sessions");
        upstream_port_ = port_of(router.http_origin());
        plain_ = listen(false);
        if (const auto identity = router.tls_identity()) {
            tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            // OpenSSL takes its own references to the certificate and the key, so the context does
            // not depend on identity living on.
            SSL_CTX_use_certificate(tls_->native_handle(), identity->certificate.get());
            SSL_CTX_use_PrivateKey(tls_->native_handle(), identity->key.get());
            secure_ = listen(true);
        }
    }

    // Takes no lock, which lets status call it while holding mutex_.
    std::string origin(bool secure) const {
        const auto& listener = secure ? secure_ : plain_;
        if (!listener) return {};
        return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(listener->port);
    }

    // Replaces the whole script instead of merging into it. Sessions look up each key when they
    // reach its step, so a session already running sees the new values from its next step on.
    void set_script(json script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
        script_uses_ = 0;
    }

    // Only the lookup table is emptied. Open sessions stay open, and account_of finds nothing for
    // the bearers handed out so far.
    void revoke_bearers() {
        std::lock_guard lock(mutex_);
        bearers_.clear();
    }

    // Puts the script and the logs back to their starting state. open_sessions_ is left alone
    // because it counts live connections, which a reset does not end; clearing it would make it go
    // negative when they finish.
    void reset() {
        std::lock_guard lock(mutex_);
        script_ = json::object();
        script_uses_ = 0;
        connections_ = 0;
        handshakes_ = json::array();
        authenticates_ = json::array();
        pings_ = 0;
        close_frames_ = 0;
        link_messages_ = json::array();
        bearers_.clear();
    }

    // The lock covers the building of the whole object, so the guarded counters and logs come from
    // one moment. "open" is an atomic changed outside the lock and may differ slightly from them.
    json status() const {
        std::lock_guard lock(mutex_);
        return {{"ws", origin(false)},         {"wss", origin(true)},         {"connections", connections_},
                {"handshakes", handshakes_},   {"authenticates", authenticates_}, {"pings", pings_},
                {"closeFrames", close_frames_}, {"open", open_sessions_.load()}, {"linkMessages", link_messages_}};
    }

    std::optional<std::string> account_of(const std::string& bearer) const override {
        std::lock_guard lock(mutex_);
        const auto found = bearers_.find(bearer);
        if (found == bearers_.end()) return std::nullopt;
        return found->second;
    }

private:
    // io must be declared before acceptor, which is constructed from it. Since accept_loop holds a
    // reference to the object, its thread has to be joined before the Listener is destroyed.
    struct Listener {
        asio::io_context io;
        tcp::acceptor acceptor{io};
        int port = 0;
        std::thread thread;
    };

    static int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

    std::unique_ptr<Listener> listen(bool secure) {
        auto listener = std::make_unique<Listener>();
        // Port 0 lets the system pick a free port; the real number is read back below, once the
        // acceptor is bound.
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        listener->acceptor.open(endpoint.protocol());
        listener->acceptor.set_option(asio::socket_base::reuse_address(true));
        listener->acceptor.bind(endpoint);
        listener->acceptor.listen(asio::socket_base::max_listen_connections);
        listener->port = listener->acceptor.local_endpoint().port();
        // The thread gets the heap object's address, which stays the same when the unique_ptr is
        // moved into plain_ or secure_.
        Listener* raw = listener.get();
        listener->thread = std::thread([this, raw, secure] { accept_loop(*raw, secure); });
        return listener;
    }

    void accept_loop(Listener& listener, bool secure) {
        while (!stopping_) {
            beast::error_code error;
            tcp::socket socket(listener.io);
            listener.acceptor.accept(socket, error);
            // A failed accept ends the loop, which is how the shutdown in stop gets this thread to
            // finish. The second test drops a connection that arrived while stopping.
            if (error || stopping_) return;
            std::lock_guard lock(threads_mutex_);
            // The descriptor is noted before the socket moves into the worker, because stop needs
            // it to wake a worker blocked in a read. The lock is held until the thread is in
            // workers_, so even a worker that finishes at once cannot remove its entry before the
            // list is complete.
            const int handle = socket.native_handle();
            open_handles_.insert(handle);
            workers_.emplace_back([this, secure, handle, socket = std::move(socket)]() mutable {
                serve(std::move(socket), secure);
                std::lock_guard done(threads_mutex_);
                open_handles_.erase(handle);
            });
        }
    }

    // The accept threads are joined first, so no new worker can appear while the existing ones are
    // collected. Shutting down the client sockets then makes their blocked reads fail, and the
    // workers return. A worker sleeping in step_delay is waited for until its delay has passed.
    void stop() {
        stopping_ = true;
        for (auto* listener : {plain_.get(), secure_.get()}) {
            if (!listener) continue;
            beast::error_code ignored;
            // Wakes the blocked accept.
            ::shutdown(listener->acceptor.native_handle(), SHUT_RDWR);
            listener->acceptor.close(ignored);
            if (listener->thread.joinable()) listener->thread.join();
        }
        std::list<std::thread> workers;
        {
            std::lock_guard lock(threads_mutex_);
            // shutdown is used and not close, because the descriptor still belongs to the worker's
            // socket, which closes it itself.
            for (const int handle : open_handles_) ::shutdown(handle, SHUT_RDWR);
            // The threads are moved out and joined after the lock is released. Each worker takes
            // threads_mutex_ as its last step, so joining under the lock would deadlock.
            workers.swap(workers_);
        }
        for (auto& worker : workers)
            if (worker.joinable()) worker.join();
    }

    void serve(tcp::socket socket, bool secure) {
        {
            std::lock_guard lock(mutex_);
            // Counted before the TLS handshake, so a client that rejects the certificate still
            // shows up as a connection.
            ++connections_;
        }
        beast::error_code error;
        if (!secure) return handle(socket);
        beast::ssl_stream<tcp::socket> stream(std::move(socket), *tls_);
        stream.handshake(asio::ssl::stream_base::server, error);
        if (!error) handle(stream);
    }

    // The script's value for this connection, or null.
    json script_value(const char* key) {
        // Returns a copy made under the lock, so callers can use the value while set_script
        // replaces the script. A missing key gives null, which fails the type tests and "== true"
        // comparisons of the callers and so selects the default behaviour.
        std::lock_guard lock(mutex_);
        if (!script_.is_object() || !script_.contains(key)) return nullptr;
        return script_[key];
    }

    void step_delay() {
        const json delay = script_value("stepDelayMs");
        // Runs twice per session, before the upgrade answer and before the authentication answer.
        // A script with 250 therefore delays each by 250 ms. A negative, fractional or missing
        // value means no delay.
        if (delay.is_number_unsigned()) std::this_thread::sleep_for(std::chrono::milliseconds(delay.get<int>()));
    }

    template <typename Stream>
    void handle(Stream& stream) {
        beast::flat_buffer buffer;
        beast::error_code error;
        http::request_parser<http::string_body> parser;
        // Bodies up to 64 MiB are accepted, here and for later requests in pass_on; Beast's
        // default for requests is only 1 MiB.
        parser.body_limit(std::uint64_t{64} << 20);
        http::read(stream, buffer, parser, error);
        if (error) return;
        auto request = parser.release();
        // Both conditions must hold: a plain GET on this path, or an upgrade on another path, goes
        // to the HTTP listener. The target is compared whole, so a query string also sends it
        // there.
        if (websocket::is_upgrade(request) && request.target() == "/v1/community/session")
            return session(stream, std::move(request));
        // The buffer goes along because the read may already have taken in bytes of the client's
        // next request.
        pass_on(stream, buffer, std::move(request));
    }

    // Any other request goes to the fake's HTTP listener, one exchange at a time.
    template <typename Stream>
    void pass_on(Stream& stream, beast::flat_buffer& buffer, http::request<http::string_body> request) {
        // A private io_context is enough, as only blocking calls are made and nothing has to run
        // it. The upstream connection lives as long as this client's connection.
        asio::io_context io;
        tcp::socket upstream(io);
        beast::error_code error;
        upstream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(upstream_port_)), error);
        if (error) return;
        beast::flat_buffer upstream_buffer;
        while (true) {
            // Both are read now because request is overwritten at the end of the loop, and writing
            // the response needs neither.
            const bool head = request.method() == http::verb::head;
            const bool keep = request.keep_alive();
            http::write(upstream, request, error);
            if (error) return;
            http::response_parser<http::string_body> answer;
            answer.body_limit(std::uint64_t{256} << 20);
            // A HEAD response may announce a Content-Length without sending a body. Without skip,
            // the read would wait for bytes that do not come.
            answer.skip(head);
            http::read(upstream, upstream_buffer, answer, error);
            if (error) return;
            auto response = answer.release();
            http::write(stream, response, error);
            // Either side can end the exchange: the client by not asking for keep-alive, the HTTP
            // listener by answering that it will close.
            if (error || !keep || !response.keep_alive()) return;
            // A Beast parser handles one message only, so each round needs a new one.
            http::request_parser<http::string_body> next;
            next.body_limit(std::uint64_t{64} << 20);
            http::read(stream, buffer, next, error);
            if (error) return;
            request = next.release();
        }
    }

    template <typename Stream>
    void session(Stream& stream, http::request<http::string_body> request) {
        {
            // Logged before the delay and before a scripted refusal, so refused handshakes are in
            // the log too. When a header name repeats, the last value is kept.
            json headers = json::object();
            for (const auto& field : request) headers[std::string(field.name_string())] = std::string(field.value());
            std::lock_guard lock(mutex_);
            handshakes_.push_back(headers);
        }
        step_delay();
        const json upgrade = script_value("upgradeStatus");
        // A scripted status such as 503 is sent as a plain HTTP response and the connection ends.
        // With 101, or anything that is not an integer, the normal upgrade goes ahead.
        if (upgrade.is_number_integer() && upgrade.get<int>() != 101) {
            http::response<http::string_body> refusal{static_cast<http::status>(upgrade.get<int>()), request.version()};
            refusal.body() = R"({"code":"REFUSED"})";
            refusal.prepare_payload();
            beast::error_code ignored;
            http::write(stream, refusal, ignored);
            return;
        }
        // Wraps the stream by reference, so the caller keeps ownership of the socket or TLS
        // stream. accept is given the request because handle has already read it off the wire.
        websocket::stream<Stream&> ws(stream);
        beast::error_code error;
        ws.accept(request, error);
        if (error) return;
        ++open_sessions_;
        run_session(ws);
        --open_sessions_;
    }

    template <typename WebSocket>
    void run_session(WebSocket& ws) {
        beast::error_code error;
        // Writes through the shared error variable, so after a failed send the reason is still in
        // error.
        const auto send = [&](const std::string& text) {
            ws.text(true);
            ws.write(asio::buffer(text), error);
            return !error;
        };
        // A null script value has no elements, so nothing is sent ahead of the challenge by
        // default. Binary and control frames go out here before the client has had any text.
        for (const auto& frame : script_value("before")) {
            if (frame.contains("binary")) {
                ws.binary(true);
                ws.write(asio::buffer(frame["binary"].get<std::string>()), error);
            } else if (frame.contains("ping")) {
                ws.ping({}, error);
            } else if (frame.contains("pong")) {
                ws.pong({}, error);
            }
            if (error) return;
        }
        if (script_value("closeAtOnce") == true) {
            ws.close(websocket::close_code::normal, error);
            return;
        }
        std::string server_id = random_hex(40);
        // A scripted id takes the place of the random one both in the challenge and in the later
        // join lookup.
        if (const json id = script_value("serverId"); id.is_string()) server_id = id.get<std::string>();
        const json first = script_value("first");
        // "first" replaces the whole text of the challenge, but the join is still looked up under
        // server_id. A script that sends its own challenge needs a matching "serverId" for
        // authentication to succeed.
        if (first.is_string()) {
            if (!send(first.get<std::string>())) return;
        } else if (!send(json{{"type", "challenge"}, {"serverId", server_id}}.dump())) {
            return;
        }

        beast::flat_buffer buffer;
        ws.read(buffer, error);
        if (error) return note_close(error);
        // Parsing with exceptions off yields a discarded value for bad JSON. It is logged as null,
        // so the message still counts in the log.
        const json authenticate = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        // Reads append to the buffer, so without this the next message would be parsed glued to
        // this one.
        buffer.clear();
        {
            std::lock_guard lock(mutex_);
            authenticates_.push_back(authenticate.is_discarded() ? json(nullptr) : authenticate);
        }
        step_delay();
        // The type is checked first because reading a non-string as a string would throw. Such a
        // username becomes empty and is then compared like any other.
        const std::string username =
            authenticate.is_object() && authenticate.value("username", json()).is_string() ? authenticate["username"].get<std::string>() : "";
        const auto joined = sessions_->joined(server_id);
        std::string answer_text;
        // The order sets the precedence: "answerRaw" goes out even when the join check failed,
        // then comes the failure, and only a matching join reaches the patched success. The name
        // must match the joined account exactly, including case.
        if (const json raw = script_value("answerRaw"); raw.is_string()) {
            answer_text = raw.get<std::string>();
        } else if (!joined || joined->name != username) {
            answer_text = R"({"type":"error","code":"AUTH_FAILED"})";
        } else {
            const std::string uuid = dashed_lower(joined->uuid);
            const std::string bearer = random_hex(64);
            json answer = {{"type", "authenticated"}, {"uuid", uuid}, {"capabilities", granted_capabilities},
                           {"bearer", bearer}, {"expiresInMs", 300000}};
            // A merge patch overwrites the given keys, and a null removes one. {"type":"unlinked"}
            // changes only the type, and the test below then keeps the bearer from being
            // registered.
            if (const json patch = script_value("answerPatch"); patch.is_object()) answer.merge_patch(patch);
            // "dishonourBearer": the bearer is handed out but never accepted.
            if (answer.value("type", "") == "authenticated" && script_value("dishonourBearer") != true) {
                std::lock_guard lock(mutex_);
                // Registered before the answer is sent, so the client can use the bearer as soon
                // as it has it. It maps to the account that joined, even when the patch changed
                // the "uuid" shown to the client.
                bearers_[answer.value("bearer", bearer)] = uuid;
            }
            answer_text = answer.dump();
        }
        if (!send(answer_text)) return;

        // From here on the client pings; on an "unlinked" connection it may also link.
        const json answered = json::parse(answer_text, nullptr, false);
        // Decided from the text actually sent, so "answerRaw" and "answerPatch" can both switch
        // linking on.
        const bool unlinked = answered.is_object() && answered.value("type", json()) == "unlinked";
        const std::string account = joined ? dashed_lower(joined->uuid) : "";
        while (!stopping_) {
            ws.read(buffer, error);
            if (error) return note_close(error);
            const json message = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            buffer.clear();
            const json type = message.is_object() ? message.value("type", json()) : json();
            // These are JSON messages of type "ping", not WebSocket ping frames, which Beast
            // answers itself during a read. They are only counted and get no reply.
            if (type == "ping") {
                std::lock_guard lock(mutex_);
                ++pings_;
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                // Logged whether or not the connection may link, so a link message sent on an
                // authenticated connection can be seen although it gets no answer.
                link_messages_.push_back(message.is_discarded() ? json(nullptr) : message);
            }
            if (!unlinked || !type.is_string()) continue;
            const std::string id = message.value("requestId", json("")).is_string() ? message.value("requestId", std::string()) : "";
            if (!link_reply(ws, type.get<std::string>(), id, account)) return;
        }
    }

    // The scripted frames for a link request ("preview" or "confirm"), or the default ones: the
    // site account behind any code, then the link and the authenticated session. A frame is a JSON
    // object sent with "$id" texts replaced by the request's id, or one of {"close": true},
    // {"raw": text}, {"binary": text}, {"ping": true}, {"authenticated": uuid or true}.
    template <typename WebSocket>
    bool link_reply(WebSocket& ws, const std::string& type, const std::string& id, const std::string& account) {
        // Other message types return true without a reply, which keeps the session open. False
        // means that the session has to end.
        const char* key = type == "link_code_preview" ? "preview" : type == "link_code_confirm" ? "confirm" : nullptr;
        if (key == nullptr) return true;
        json frames = script_value("link").is_object() ? script_value("link").value(key, json()) : json();
        // Only a missing or non-array entry falls back to the defaults. An empty array is a valid
        // script and leaves the request unanswered.
        if (!frames.is_array()) {
            if (type == "link_code_preview")
                frames = json::array({{{"type", "link_code_preview"}, {"requestId", "$id"}, {"accountHint", "a***@example.test"}}});
            else
                frames = json::array({{{"type", "link_result"}, {"requestId", "$id"}, {"accountHint", "a***@example.test"}, {"linked", true}},
                                      {{"authenticated", true}}});
        }
        beast::error_code error;
        // Iterates over copies, because the "$id" replacement below changes the frame. The
        // presence of a key selects the action, so even {"close": false} closes.
        for (json frame : frames) {
            if (frame.contains("close")) {
                ws.close(websocket::close_code::normal, error);
                return false;
            }
            if (frame.contains("binary")) {
                ws.binary(true);
                ws.write(asio::buffer(frame["binary"].get<std::string>()), error);
            } else if (frame.contains("ping")) {
                ws.ping({}, error);
            } else {
                std::string text;
                if (frame.contains("raw")) {
                    text = frame["raw"].get<std::string>();
                } else if (frame.contains("authenticated")) {
                    // With true, the UUID is that of the account that joined; a string stands for
                    // another account and is sent as written, while the table gets its dashed
                    // form.
                    const std::string uuid = frame["authenticated"].is_string() ? frame["authenticated"].get<std::string>() : account;
                    const std::string bearer = random_hex(64);
                    {
                        std::lock_guard lock(mutex_);
                        bearers_[bearer] = dashed_lower(uuid);
                    }
                    text = json{{"type", "authenticated"}, {"uuid", uuid}, {"capabilities", granted_capabilities},
                                {"bearer", bearer}, {"expiresInMs", 300000}}.dump();
                } else {
                    // Only top-level values that are exactly "$id" are replaced. With request id
                    // "7", {"requestId":"$id"} becomes {"requestId":"7"}, while a nested "$id" or
                    // "x$id" stays.
                    for (auto& [name, value] : frame.items())
                        if (value == "$id") value = id;
                    text = frame.dump();
                }
                ws.text(true);
                ws.write(asio::buffer(text), error);
            }
            if (error) return false;
        }
        return true;
    }

    void note_close(const beast::error_code& error) {
        // Beast reports closed only after a close frame was received, so a connection that was
        // just dropped is not counted.
        if (error != websocket::error::closed) return;
        std::lock_guard lock(mutex_);
        ++close_frames_;
    }

    std::shared_ptr<MinecraftSessions> sessions_;
    int upstream_port_ = 0;
    std::unique_ptr<asio::ssl::context> tls_;
    std::unique_ptr<Listener> plain_, secure_;
    // Atomic because stop sets it while the accept threads and the sessions read it without a
    // lock.
    std::atomic<bool> stopping_{false};

    std::mutex threads_mutex_;
    std::list<std::thread> workers_;
    std::set<int> open_handles_;

    mutable std::mutex mutex_;
    json script_ = json::object();
    int script_uses_ = 0;
    int connections_ = 0;
    json handshakes_ = json::array();
    json authenticates_ = json::array();
    int pings_ = 0;
    int close_frames_ = 0;
    json link_messages_ = json::array();
    // Atomic because session changes it without holding mutex_.
    std::atomic<int> open_sessions_{0};
    std::map<std::string, std::string> bearers_;  // bearer → account UUID
};

}  // namespace

// Uses the same type and name as the install function below, which starts the service.
std::shared_ptr<const OnlineBearers> online_bearers(Router& router) {
    return router.shared<OnlineService>("online-service");
}

ServiceModule online_module() {
    ServiceModule module;
    module.name = "online";
    module.routes_help =
        "  GET  /v1/community/session (WebSocket, on the online service's own origins): challenge, the\n"
        "       Minecraft join check, authenticate, then \"authenticated\" with a bearer; pings are counted\n"
        "       Every other request on those origins is passed on to the HTTP listener.\n"
        "  GET  /_control/online          {\"ws\",\"wss\",\"connections\",\"handshakes\",\"authenticates\",\"pings\",\n"
        "                                  \"closeFrames\",\"open\",\"linkMessages\"}: the origins and what the client did\n"
        "  POST /_control/online/script   {\"upgradeStatus\",\"stepDelayMs\",\"before\":[{\"binary\"}|{\"ping\"}|{\"pong\"}],\n"
        "                                  \"closeAtOnce\",\"serverId\",\"first\",\"answerRaw\",\"answerPatch\",\"dishonourBearer\",\n"
        "                                  \"link\":{\"preview\"|\"confirm\":[frames]}} (answerPatch {\"type\":\"unlinked\"}: the link\n"
        "                                  protocol answers preview and confirm on that connection)\n"
        "  POST /_control/online/revoke   forgets every bearer\n";
    module.install = [](Router& router) {
        // The handlers below capture this shared_ptr by value, so the service lives at least as
        // long as they do.
        auto service = router.shared<OnlineService>("online-service");
        service->start(router);
        router.on_reset([service] { service->reset(); });
        router.control("GET", "online", [service](const httplib::Request&, httplib::Response& response) {
            reply_json(response, 200, service->status());
        });
        router.control("POST", "online/script", [service](const httplib::Request& request, httplib::Response& response) {
            // A malformed body gives a discarded value, which is not an object, so it gets the
            // same 400 as a wrong type and the old script stays in place.
            json script = json::parse(request.body, nullptr, false);
            if (!script.is_object()) return reply_json(response, 400, {{"error", "needs an object"}});
            service->set_script(std::move(script));
            reply_json(response, 200, json::object());
        });
        router.control("POST", "online/revoke", [service](const httplib::Request&, httplib::Response& response) {
            service->revoke_bearers();
            reply_json(response, 200, json::object());
        });
    };
    return module;
}

}  // namespace zorv::fakes
