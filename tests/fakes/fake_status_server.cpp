/*
 * Plays the server side of a status exchange over real sockets, following a script. The
 * constructor binds and listens before it starts the accept thread, and that thread gives each
 * connection its own thread running serve(). There the handshake is parsed and recorded, then the
 * script decides what goes back. Waits for input are cut into short polls that check the shared
 * stop flag, so the destructor can join the threads before it closes the listening socket.
 * Handshakes are shared with the test's thread under a mutex.
 */
#include "fakes/fake_status_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zorv::fakes {
namespace {

using Clock = std::chrono::steady_clock;

// Writes seven bits per byte, lowest group first, with the high bit set on each byte but the last:
// 300 becomes AC 02. Zero still takes one byte, hence the do-while.
void put_varint(std::string& out, std::uint32_t value) {
    do {
        auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value != 0);
}

// Reads from the client until it has `size` bytes, the stop flag is set or it closes.
class Reader {
public:
    Reader(int socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}

    bool read(std::string& out, std::size_t size) {
        out.clear();
        while (out.size() < size) {
            pollfd wanted{socket_, POLLIN, 0};
            if (stopping_) return false;
            const int ready = ::poll(&wanted, 1, 50);
            if (ready <= 0) continue;
            char buffer[4096];
            // Asking for no more than the missing bytes leaves whatever follows in the socket for
            // the next read.
            const ssize_t got = ::recv(socket_, buffer, std::min(sizeof buffer, size - out.size()), 0);
            if (got <= 0) return false;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Goes byte by byte because the length is unknown until a byte without the high bit arrives.
    // Five bytes that all have it set, a closed connection or a stop give nullopt.
    std::optional<std::uint32_t> varint() {
        std::uint32_t value = 0;
        std::string byte;
        for (int i = 0; i < 5; ++i) {
            if (!read(byte, 1)) return std::nullopt;
            const auto b = static_cast<std::uint8_t>(byte[0]);
            value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return value;
        }
        return std::nullopt;
    }

private:
    int socket_;
    const std::atomic<bool>& stopping_;
};

void send_all(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // With MSG_NOSIGNAL a client that has gone causes an error return here, not a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Waits out a scripted delay, ending early when the server stops.
void pause(std::chrono::milliseconds delay, const std::atomic<bool>& stopping) {
    const auto until = Clock::now() + delay;
    while (!stopping && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

std::string status_answer(const std::string& json) {
    std::string body;
    // For 200 bytes of JSON the body is 00, C8 01 and the text, 203 bytes in all, so the outer
    // prefix is CB 01.
    put_varint(body, 0);
    put_varint(body, static_cast<std::uint32_t>(json.size()));
    body += json;
    std::string out;
    put_varint(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

FakeStatusServer::FakeStatusServer(StatusScript script, const std::string& address, std::uint16_t port)
    : script_(std::move(script)) {
    const bool v6 = address.find(':') != std::string::npos;
    socket_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
        size = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
        size = sizeof(sockaddr_in);
    }
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(socket_, 128) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&storage), &size) != 0)
        throw std::runtime_error("the fake game server could not listen");
    // getsockname has overwritten the storage with the bound address, so a requested port 0 reads
    // back as the port the system picked.
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    thread_ = std::thread([this] { accept_loop(); });
}

FakeStatusServer::~FakeStatusServer() {
    stopping_ = true;
    // The accept thread has to end first: it alone adds to clients_, so the loop below can walk
    // the vector without a lock.
    thread_.join();
    for (std::thread& client : clients_) client.join();
    ::close(socket_);
}

std::vector<Handshake> FakeStatusServer::handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

void FakeStatusServer::accept_loop() {
    while (!stopping_) {
        pollfd wanted{socket_, POLLIN, 0};
        if (::poll(&wanted, 1, 50) <= 0) continue;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        clients_.emplace_back([this, client] {
            serve(client);
            ::close(client);
        });
    }
}

void FakeStatusServer::serve(int client) {
    Reader reader(client, stopping_);
    std::string bytes;
    const auto length = reader.varint();
    if (!length || *length > 4096 || !reader.read(bytes, *length)) return;
    Handshake handshake;
    {
        // id, protocol, host, port, next state
        std::size_t at = 0;
        const auto take = [&]() -> std::uint32_t {
            std::uint32_t value = 0;
            for (int i = 0; i < 5 && at < bytes.size(); ++i) {
                const auto b = static_cast<std::uint8_t>(bytes[at++]);
                value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
                if ((b & 0x80) == 0) break;
            }
            return value;
        };
        (void)take();
        handshake.protocol = take();
        const std::uint32_t host_length = take();
        // substr throws when the start lies past the end, so the start is clamped; an overlong
        // host length just takes the rest. With 00 2F 09 "localhost" 63 DD 01 the host starts at
        // 3, the port bytes at 12 give 25565 and the next state is 1.
        handshake.host = bytes.substr(std::min(at, bytes.size()), host_length);
        at += host_length;
        if (at + 2 <= bytes.size())
            handshake.port = static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) |
                                                        static_cast<std::uint8_t>(bytes[at + 1]));
        at += 2;
        handshake.next_state = take();
    }
    std::string request;
    // The explicit length 2 keeps the zero byte, which would otherwise end the literal.
    handshake.status_request = reader.read(request, 2) && request == std::string("\x01\x00", 2);
    {
        // Recorded before any answer goes out, so a test that has its answer also finds the
        // handshake.
        std::lock_guard lock(mutex_);
        handshakes_.push_back(handshake);
    }
    if (script_.silent) {
        reader.read(bytes, 1u << 20);  // until the client gives up or the server stops
        return;
    }
    pause(script_.answer_delay, stopping_);
    send_all(client, script_.raw_answer ? *script_.raw_answer : status_answer(script_.status_json));
    if (script_.close_before_pong) return;
    std::string ping;
    if (!reader.read(ping, 10)) return;
    pause(script_.pong_delay, stopping_);
    send_all(client, ping);
}

}  // namespace zorv::fakes
