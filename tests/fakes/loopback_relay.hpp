#pragma once

// A TCP listener on another loopback address (127.0.0.2, …) that hands each connection on to a
// port of 127.0.0.1, byte for byte (TLS passes through untouched), or, without one, only counts
// the connections and closes them: a second address of a fake, or a stand-in that must stay unused.

#include <atomic>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zorv::fakes {

class LoopbackRelay {
public:
    // Listens on address:port (0: any free port); hands on to 127.0.0.1:upstream when given.
    [[nodiscard]] static std::expected<std::unique_ptr<LoopbackRelay>, std::string> start(
        const std::string& address, std::uint16_t port, std::optional<std::uint16_t> upstream);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // The connections accepted so far.
    [[nodiscard]] int connections() const { return connections_.load(); }

private:
    LoopbackRelay() = default;
    void accept_loop();
    void relay(int client);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::optional<std::uint16_t> upstream_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::thread> workers_;
    std::list<int> open_;  // sockets to shut down at the end
};

}  // namespace zorv::fakes
