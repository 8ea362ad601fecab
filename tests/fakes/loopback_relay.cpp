/*
 * Accepts TCP connections on a chosen address and either copies bytes both ways between each one
 * and a local port, or counts and closes it. start() sets up the listener and launches the accept
 * thread, which gives each forwarded connection a worker running relay(). The workers' sockets are
 * listed in open_ under the mutex, so the destructor can wake blocked threads by shutting the
 * sockets down and then join them.
 */
#include "fakes/loopback_relay.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorv::fakes {

namespace {

sockaddr_in ipv4(const std::string& address, std::uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &out.sin_addr);
    return out;
}

// Copies what one side has to the other; false when either side is done.
bool pump(int from, int to) {
    char buffer[16384];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    // send may take only part of the buffer, so the rest is offered again until all received bytes
    // are passed on.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t wrote = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += wrote;
    }
    return true;
}

}  // namespace

std::expected<std::unique_ptr<LoopbackRelay>, std::string> LoopbackRelay::start(const std::string& address,
                                                                                 std::uint16_t port,
                                                                                 std::optional<std::uint16_t> upstream) {
    std::unique_ptr<LoopbackRelay> relay(new LoopbackRelay());
    relay->upstream_ = upstream;
    relay->listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (relay->listener_ < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    const sockaddr_in where = ipv4(address, port);
    if (::bind(relay->listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(relay->listener_, 64) != 0)
        return std::unexpected("cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno));
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(relay->listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    relay->port_ = ntohs(bound.sin_port);
    // The raw pointer stays valid when the unique_ptr moves to the caller, because the object
    // itself stays put; the destructor joins the thread before the object goes.
    relay->acceptor_ = std::thread([raw = relay.get()] { raw->accept_loop(); });
    return relay;
}

LoopbackRelay::~LoopbackRelay() {
    stopping_ = true;
    // Shutting the listener down wakes a blocked accept4, and stopping_ is already set by then.
    // The close waits until the thread is joined, so the descriptor number cannot be reused under
    // it.
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (const int socket : open_) ::shutdown(socket, SHUT_RDWR);
        // The threads are moved out and joined without the lock, because relay() takes the same
        // mutex before it returns and the join would deadlock.
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        if (worker.joinable()) worker.join();
    if (listener_ >= 0) ::close(listener_);
}

void LoopbackRelay::accept_loop() {
    while (!stopping_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stopping_) {
            ::close(client);
            return;
        }
        ++connections_;
        if (!upstream_) {
            ::close(client);
            continue;
        }
        std::lock_guard lock(mutex_);
        open_.push_back(client);
        workers_.emplace_back([this, client] { relay(client); });
    }
}

void LoopbackRelay::relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = ipv4("127.0.0.1", *upstream_);
    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        {
            std::lock_guard lock(mutex_);
            open_.push_back(server);
        }
        pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stopping_) {
            if (::poll(sides, 2, 200) < 0 && errno != EINTR) break;
            // A hang-up or error also goes to pump(), where recv reports the end or the failure
            // and the loop stops.
            if ((sides[0].revents & (POLLIN | POLLHUP | POLLERR)) && !pump(client, server)) break;
            if ((sides[1].revents & (POLLIN | POLLHUP | POLLERR)) && !pump(server, client)) break;
        }
    }
    std::lock_guard lock(mutex_);
    // Removal and close share one lock, so the destructor cannot shut down a number the system has
    // already given to another socket.
    for (const int socket : {client, server}) {
        if (socket < 0) continue;
        open_.remove(socket);
        ::close(socket);
    }
}

}  // namespace zorv::fakes
