/*
 * Opens WebSocket connections, plain or TLS, and gives Asio's asynchronous operations a blocking
 * interface with deadlines. Opening resolves the host, tries its addresses in turn, performs the
 * TLS handshake for wss and then the WebSocket upgrade; a failed step drops the connection built
 * so far. Each connection owns its io_context, and handlers run only while a caller is inside
 * drive, on that caller's thread. A read may stay outstanding between calls, so its state lives in
 * the object, while the other operations keep theirs on the caller's stack. Once broken_ is set
 * the connection starts and drives nothing more.
 */
#include "capes/online/websocket.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "os/environment.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zorv::capes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A hostile service cannot make the launcher hold more than this for one message.
constexpr std::size_t message_limit = std::size_t{1} << 20;

// Works for any Stream whose lowest layer is a beast::tcp_stream. The pending read's handler
// captures this, so the object has to stay at one address; it is held through a unique_ptr.
template <typename Stream>
class Connection final : public WebSocket {
public:
    // args usually refer to the very contexts that io and tls own. Moving a unique_ptr leaves its
    // pointee in place, so those references are still valid when ws_ is built from them.
    template <typename... Args>
    explicit Connection(std::unique_ptr<asio::io_context> io, std::unique_ptr<asio::ssl::context> tls, Args&&... args)
        : io_(std::move(io)), tls_(std::move(tls)), ws_(std::forward<Args>(args)...) {}

    // Closes the TCP socket directly, beneath TLS and WebSocket, so no close frame is sent. Call
    // close() first for an orderly end.
    ~Connection() override {
        // Whatever is pending ends with the socket; its handlers never run.
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    Stream& stream() { return ws_; }
    asio::io_context& io() { return *io_; }
    void set_peer(std::string peer) { peer_ = std::move(peer); }

    // Runs handlers until done is set or the deadline passes.
    bool drive(const bool& done, Clock::time_point deadline) {
        // done is tested before the deadline, so an operation that finished during an earlier
        // drive counts even with a limit of zero.
        while (!done) {
            if (Clock::now() >= deadline) return false;
            // An io_context that ran out of work stays stopped, and run_one_until would then
            // return without running a handler; restart clears that state.
            io_->restart();
            io_->run_one_until(deadline);
        }
        return true;
    }

    ReadResult read_text(std::chrono::milliseconds limit) override {
        const auto deadline = Clock::now() + limit;
        while (true) {
            // A broken connection yields a default ReadResult, the same as a read that fails
            // further down.
            if (broken_) return {};
            // Beast allows one outstanding read per stream. After a timeout the earlier read goes
            // on and this call resumes waiting for it; starting another, or clearing buffer_ under
            // it, would corrupt the message being received.
            if (!read_pending_) {
                read_pending_ = true;
                read_done_ = false;
                buffer_.clear();
                ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
                    read_error_ = error;
                    read_done_ = true;
                });
            }
            // read_pending_ stays true here, so no partly received data is lost. The read can also
            // complete while send_text drives the loop, and the next read_text then returns that
            // message at once.
            if (!drive(read_done_, deadline)) return {ReadStatus::Timeout, {}};
            read_pending_ = false;
            if (read_error_) {
                broken_ = true;
                return {};
            }
            // Binary messages are dropped and the next read runs against the same deadline, so
            // they cannot prolong the call beyond limit.
            if (ws_.got_binary()) continue;
            return {ReadStatus::Message, beast::buffers_to_string(buffer_.data())};
        }
    }

    bool send_text(std::string_view text, std::chrono::milliseconds limit) override {
        if (broken_) return false;
        bool done = false;
        beast::error_code result;
        ws_.text(true);
        // The handler refers to locals and the write to the caller's text, neither of which
        // outlives this call.
        ws_.async_write(asio::buffer(text.data(), text.size()), [&](beast::error_code error, std::size_t) {
            result = error;
            done = true;
        });
        if (!drive(done, Clock::now() + limit) || result) {
            // After a timeout the write is still pending with references into this finished frame.
            // Setting broken_ keeps every later call from driving the loop, so that handler cannot
            // run.
            broken_ = true;
            return false;
        }
        return true;
    }

    void close(std::chrono::milliseconds limit) override {
        if (broken_) return;
        bool done = false;
        ws_.async_close(websocket::close_code::none, [&](beast::error_code) { done = true; });
        drive(done, Clock::now() + limit);
        // Set whether or not the peer answered in time: the stream is finished, and a handler
        // still pending must not run, as in send_text. A second close does nothing.
        broken_ = true;
    }

    const std::string& peer_address() const override { return peer_; }

private:
    // Declaration order matters: members are destroyed in reverse, so ws_ goes before the TLS
    // context and the io_context it uses.
    std::unique_ptr<asio::io_context> io_;
    // Null for a plain connection.
    std::unique_ptr<asio::ssl::context> tls_;
    Stream ws_;
    // The IP address actually connected to, without the port.
    std::string peer_;
    beast::flat_buffer buffer_;
    // True from the start of a read until read_text collects its result, which may be several
    // calls later; read_done_ is set by the handler in between.
    bool read_pending_ = false;
    bool read_done_ = false;
    beast::error_code read_error_;
    bool broken_ = false;
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

WebSocketOpenError failed(std::string text) { return WebSocketOpenError{false, std::move(text)}; }

// A test build may give host names addresses of their own, for this WebSocket only:
// ZORV_TEST_ONLINE_HOSTS="name=address,address;…". Nothing else resolves through it, so the
// session's HTTP requests reach such a name only through their pin to the WebSocket's address.
std::optional<std::vector<tcp::endpoint>> test_build_addresses(const std::string& name, std::uint16_t port) {
    const auto table = os::test_build_override("ZORV_TEST_ONLINE_HOSTS");
    if (!table) return std::nullopt;
    // Each name and address trimmed, as a value is: "localhost = 127.0.0.2, ::1; …".
    for (const auto line : text::split_trimmed(*table, ';')) {
        const std::size_t equals = line.find('=');
        // Names compare without regard to ASCII case, and the first matching entry wins.
        if (equals == std::string_view::npos ||
            text::ascii_lower(text::trim_whitespace(line.substr(0, equals))) != text::ascii_lower(name))
            continue;
        std::vector<tcp::endpoint> endpoints;
        for (const auto part : text::split_trimmed(line.substr(equals + 1), ',')) {
            beast::error_code error;
            const auto address = asio::ip::make_address(part, error);
            // Text that is not an IP address is skipped. A listed name with no usable address
            // still returns an empty list, not nullopt, so resolve fails instead of asking the
            // resolver.
            if (!error) endpoints.emplace_back(address, port);
        }
        return endpoints;
    }
    return std::nullopt;
}

// Every address of the host, IPv4 first, in the resolver's order otherwise.
std::expected<std::vector<tcp::endpoint>, WebSocketOpenError> resolve(asio::io_context& io, const std::string& host,
                                                                       std::uint16_t port) {
    std::string name = host;
    // An IPv6 literal loses its URL brackets, "[::1]" becoming "::1", the form the resolver and
    // the test table take.
    if (name.size() > 1 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    std::vector<tcp::endpoint> endpoints;
    if (auto given = test_build_addresses(name, port)) {
        endpoints = std::move(*given);
    } else {
        tcp::resolver resolver(io);
        beast::error_code error;
        const auto results = resolver.resolve(name, std::to_string(port), error);
        if (error) return std::unexpected(failed("name resolution failed: " + error.message()));
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
    // Stable, so the order within each family survives: v6a, v4a, v6b, v4b becomes v4a, v4b, v6a,
    // v6b.
    std::stable_partition(endpoints.begin(), endpoints.end(),
                          [](const tcp::endpoint& endpoint) { return endpoint.address().is_v4(); });
    if (endpoints.empty()) return std::unexpected(failed("the host has no address"));
    return endpoints;
}

// Tries the endpoints one after another and keeps the first that connects. The limit applies to
// each, so three unresponsive addresses at 8000 ms take about 24 s.
template <typename Conn>
std::expected<void, WebSocketOpenError> connect_any(Conn& connection, const std::vector<tcp::endpoint>& endpoints,
                                                    std::chrono::milliseconds connect_limit) {
    auto& lowest = beast::get_lowest_layer(connection.stream());
    for (const auto& endpoint : endpoints) {
        bool done = false;
        beast::error_code result;
        lowest.expires_after(connect_limit);
        lowest.async_connect(endpoint, [&](beast::error_code error) {
            result = error;
            done = true;
        });
        // The stream's own timer ends the attempt; the margin only guards against a stuck loop.
        if (!connection.drive(done, Clock::now() + connect_limit + std::chrono::seconds(1)) || result) {
            beast::error_code ignored;
            // A closed socket is opened anew by the next async_connect with that endpoint's
            // protocol, which lets an IPv6 address follow an IPv4 one.
            lowest.socket().close(ignored);
            continue;
        }
        // The tcp_stream deadline would otherwise stay armed and cut off later operations.
        lowest.expires_never();
        lowest.socket().set_option(tcp::no_delay(true));
        connection.set_peer(endpoint.address().to_string());
        return {};
    }
    return std::unexpected(failed("no address of the host could be connected"));
}

// Upgrades a connected stream, already past TLS for wss. A larger message than the limit set here
// makes the read fail, which read_text treats as a broken connection.
template <typename Conn>
std::expected<void, WebSocketOpenError> handshake(Conn& connection, const std::string& host_field,
                                                  const std::string& target, std::chrono::milliseconds io_limit) {
    auto& ws = connection.stream();
    ws.read_message_max(message_limit);
    // The suggested client settings have no idle timeout, so a quiet connection stays open and the
    // limits passed to read_text govern waiting.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout = io_limit;
    ws.set_option(timeouts);
    // Only the standard WebSocket headers go out: no user agent, no credentials.
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.erase(http::field::user_agent); }));
    websocket::response_type response;
    bool done = false;
    beast::error_code result;
    // The asynchronous form, because it fills the response of a refused upgrade.
    ws.async_handshake(response, host_field, target, [&](beast::error_code error) {
        result = error;
        done = true;
    });
    if (!connection.drive(done, Clock::now() + io_limit)) return std::unexpected(failed("the handshake timed out"));
    if (result) {
        // A 429 is the one refusal reported with the flag true, so the caller can tell rate
        // limiting from other failures.
        if (result == websocket::error::upgrade_declined && response.result_int() == 429)
            return std::unexpected(WebSocketOpenError{true, "the upgrade was refused with 429"});
        return std::unexpected(failed("the handshake failed: " + result.message()));
    }
    return {};
}

// The port is left out when it is the scheme's default: wss on 443 gives the bare host, wss on
// 8443 gives host:8443, and ws on 443 keeps its port. IPv6 brackets stay, as the Host header
// requires.
std::string host_field(const net::Url& address, std::uint16_t port) {
    const bool default_port = port == (address.scheme() == "wss" ? 443 : 80);
    return default_port ? address.host() : address.host() + ":" + std::to_string(port);
}

// An empty path becomes "/", since a request target cannot be empty. Path "/v1" with query "a=1"
// gives "/v1?a=1".
std::string target_of(const net::Url& address) {
    std::string target = address.path().empty() ? "/" : address.path();
    if (address.query()) target += "?" + *address.query();
    return target;
}

}  // namespace

// An https base with path "/api/" and the path "/ws" give a wss address with path "/api/ws". No
// separator is added, so path must begin with "/"; without it, a base with no path would run it
// into the host or port. The base's query is dropped, and nullopt means another scheme or text
// that parse_url refuses.
std::optional<net::Url> websocket_address(const net::Url& base, std::string_view path) {
    std::string scheme;
    if (base.scheme() == "https")
        scheme = "wss";
    else if (base.scheme() == "http")
        scheme = "ws";
    else
        return std::nullopt;
    std::string base_path = base.path();
    while (!base_path.empty() && base_path.back() == '/') base_path.pop_back();
    std::string text = scheme + "://" + base.host();
    if (base.port()) text += ":" + std::to_string(*base.port());
    text += base_path;
    text += path;
    auto parsed = net::parse_url(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::expected<std::unique_ptr<WebSocket>, WebSocketOpenError> WebSocket::open(const net::Url& address,
                                                                              std::chrono::milliseconds connect_limit,
                                                                              std::chrono::milliseconds io_limit) {
    const bool secure = address.scheme() == "wss";
    if (!secure && address.scheme() != "ws") return std::unexpected(failed("not a WebSocket address"));
    if (address.host().empty()) return std::unexpected(failed("the address has no host"));
    const std::uint16_t port = address.port().value_or(secure ? 443 : 80);
    // The hint of 1 tells Asio that a single thread at a time runs this context.
    auto io = std::make_unique<asio::io_context>(1);
    const auto endpoints = resolve(*io, address.host(), port);
    if (!endpoints) return std::unexpected(endpoints.error());

    if (!secure) {
        // Taken before io is moved from; the io_context itself does not move.
        auto& context = *io;
        auto connection = std::make_unique<Connection<PlainStream>>(std::move(io), nullptr, context);
        if (auto connected = connect_any(*connection, *endpoints, connect_limit); !connected)
            return std::unexpected(connected.error());
        if (auto shaken = handshake(*connection, host_field(address, port), target_of(address), io_limit); !shaken)
            return std::unexpected(shaken.error());
        return connection;
    }

    auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    beast::error_code error;
    tls->set_default_verify_paths(error);
    // The extra certificate is added to the default roots and does not replace them.
    if (const auto extra = net::shared_client_settings().extra_ca_pem)
        tls->add_certificate_authority(asio::buffer(*extra), error);
    // Set before the stream is created, because an SSL object copies the verify mode from its
    // context. Without verify_peer an OpenSSL client would continue the handshake whatever the
    // name check below returned.
    tls->set_verify_mode(asio::ssl::verify_peer);
    std::string name = address.host();
    if (name.size() > 1 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    auto& context = *io;
    auto& tls_context = *tls;
    auto connection = std::make_unique<Connection<TlsStream>>(std::move(io), std::move(tls), context, tls_context);
    auto& ssl_stream = connection->stream().next_layer();
    ssl_stream.set_verify_callback(asio::ssl::host_name_verification(name));
    beast::error_code parse_error;
    // Parsing serves only as a test: an error means that name is a host name and not an IP
    // address.
    asio::ip::make_address(name, parse_error);
    // Server names go out for host names only, never for IP addresses.
    if (parse_error && !SSL_set_tlsext_host_name(ssl_stream.native_handle(), name.c_str()))
        return std::unexpected(failed("could not set the server name"));
    if (auto connected = connect_any(*connection, *endpoints, connect_limit); !connected)
        return std::unexpected(connected.error());
    bool done = false;
    beast::error_code result;
    // The TLS stream has no timeout of its own, so the TCP layer's timer bounds the handshake.
    // With 12000 ms it fires at 12 s and drive gives up at 13 s, leaving time for the handler to
    // report the error.
    beast::get_lowest_layer(connection->stream()).expires_after(io_limit);
    ssl_stream.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code tls_error) {
        result = tls_error;
        done = true;
    });
    if (!connection->drive(done, Clock::now() + io_limit + std::chrono::seconds(1)) || result)
        return std::unexpected(failed("the TLS handshake failed" + (result ? ": " + result.message() : std::string())));
    // From here the WebSocket layer applies its own handshake timeout, and the two timers should
    // not overlap.
    beast::get_lowest_layer(connection->stream()).expires_never();
    if (auto shaken = handshake(*connection, host_field(address, port), target_of(address), io_limit); !shaken)
        return std::unexpected(shaken.error());
    return connection;
}

}  // namespace zorv::capes
