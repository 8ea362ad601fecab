#pragma once

// A game server on 127.0.0.1 (or ::1), any free port, answering the server-list status exchange
// as scripted: the status JSON, raw bytes in its place, slow or missing answers, no pong. It
// records each handshake, so tests see the host and port a client sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorv::fakes {

struct StatusScript {
    std::string status_json = R"({"version":{"name":"1.8.9","protocol":47},"players":{"max":100,"online":12},)"
                              R"("description":"A fake server"})";
    std::optional<std::string> raw_answer = {};  // sent instead of the framed status answer
    std::chrono::milliseconds answer_delay{0};
    std::chrono::milliseconds pong_delay{0};
    bool silent = false;             // accepts, reads, never answers
    bool close_before_pong = false;  // answers the status, then closes
};

struct Handshake {
    std::uint32_t protocol = 0;
    std::string host;
    std::uint16_t port = 0;
    std::uint32_t next_state = 0;
    bool status_request = false;  // the 01 00 that follows
    bool operator==(const Handshake&) const = default;
};

// The framed status answer for a JSON text.
[[nodiscard]] std::string status_answer(const std::string& json);

class FakeStatusServer {
public:
    // On a free port of the address, or on the given port.
    explicit FakeStatusServer(StatusScript script, const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~FakeStatusServer();
    FakeStatusServer(const FakeStatusServer&) = delete;
    FakeStatusServer& operator=(const FakeStatusServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::vector<Handshake> handshakes() const;

private:
    void accept_loop();
    void serve(int client);

    StatusScript script_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Handshake> handshakes_;
    std::vector<std::thread> clients_;
    std::thread thread_;
};

}  // namespace zorv::fakes
