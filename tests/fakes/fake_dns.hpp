#pragma once

// A nameserver on 127.0.0.1 (UDP, any free port) for the server-address lookup: each query goes
// to a function that answers with bytes of its choosing, or not at all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorv::fakes {

struct SrvRecord {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    std::string target;
};

// An answer to the query: its id and question, the response code and the records, each named by
// a pointer to the question's name.
[[nodiscard]] std::string srv_answer(std::string_view query, const std::vector<SrvRecord>& records,
                                     std::uint8_t response_code = 0);

// The name asked in a query ("_minecraft._tcp.example.org").
[[nodiscard]] std::string query_name(std::string_view query);

class FakeDns {
public:
    using Responder = std::function<std::optional<std::string>(std::string_view query)>;

    // On a free port of 127.0.0.1, or on the given loopback address and port.
    explicit FakeDns(Responder responder, const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~FakeDns();
    FakeDns(const FakeDns&) = delete;
    FakeDns& operator=(const FakeDns&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // The queries received so far.
    [[nodiscard]] std::vector<std::string> queries() const;

private:
    void serve();

    Responder responder_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> queries_;
    std::thread thread_;
};

}  // namespace zorv::fakes
