#pragma once

// The game's server-list status exchange over TCP: handshake (protocol 47, next state status),
// status request and answer, ping and pong. Every wait is bounded, and a stop flag ends a ping
// within a tenth of a second, so a silent server holds nothing for long.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "servers/servers.hpp"

namespace zorv::servers {

struct ServerStatus {
    bool online = false;
    std::optional<std::uint64_t> latency_ms = {};
    std::optional<std::int64_t> players = {};
    std::optional<std::int64_t> max = {};
    std::string version = {};
    std::string motd = {};
    std::optional<std::string> favicon = {};
    bool operator==(const ServerStatus&) const = default;
};

// {"online","latencyMs","players","max","version","motd","favicon"}.
[[nodiscard]] nlohmann::ordered_json to_json(const ServerStatus& status);

// The status answer's fields; a value that is not an object gives an online status with nothing known.
[[nodiscard]] ServerStatus read_server_status(const nlohmann::json& value);

// A text component in the section-sign form: colours and the five styles, "text" then "extra",
// never a reset.
void motd_to_legacy(const nlohmann::json& component, std::string& out);

struct PingSeams {
    ResolveSeams resolve;
    std::chrono::milliseconds connect_limit{4000};
    std::chrono::milliseconds io_limit{4000};  // for each read or write
};

// The server's status; every failure (a bad address, no such host, refused, silent, a damaged or
// oversized answer, `stop` set) gives the offline status. At most two of the host's addresses are
// tried, IPv4 first.
[[nodiscard]] ServerStatus ping_server(std::string_view address, const std::atomic<bool>* stop = nullptr,
                                       const PingSeams& seams = {});

// The protocol's pieces.
void write_varint(std::string& out, std::uint32_t value);
[[nodiscard]] std::string frame_packet(std::uint32_t id, std::string_view payload);
// A VarInt at `at` of the bytes (at most 5 bytes), moving `at` past it.
[[nodiscard]] std::optional<std::uint32_t> take_varint(std::string_view bytes, std::size_t& at);

inline constexpr std::uint32_t max_status_bytes = 262144;

}  // namespace zorv::servers
