#pragma once

// The online service's WebSocket: one connection opened by the launcher itself (so it knows which
// address it reached), read and written only by the thread that holds it. Plain for ws, TLS with
// the system's trust store (and a test build's extra CA) for wss.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/net.hpp"

namespace zorv::capes {

// Why an opening failed before the first message: refused with 429, or anything else.
struct WebSocketOpenError {
    bool rate_limited = false;
    std::string text;
};

enum class ReadStatus { Message, Timeout, Closed };

struct ReadResult {
    ReadStatus status = ReadStatus::Closed;
    std::string text;  // the text message, for Message
};

class WebSocket {
public:
    // Connects to every address of the address's host in turn (IPv4 first), each within
    // connect_limit, then runs the opening handshake within io_limit. The address is a ws or wss URL.
    [[nodiscard]] static std::expected<std::unique_ptr<WebSocket>, WebSocketOpenError> open(
        const net::Url& address, std::chrono::milliseconds connect_limit, std::chrono::milliseconds io_limit);

    virtual ~WebSocket() = default;

    // Waits up to limit for the next text message, skipping binary and control frames. A timeout
    // leaves the read pending, so the next call picks it up; Closed covers a close frame and any
    // failure.
    [[nodiscard]] virtual ReadResult read_text(std::chrono::milliseconds limit) = 0;
    // A text frame, sent within limit; false on failure.
    [[nodiscard]] virtual bool send_text(std::string_view text, std::chrono::milliseconds limit) = 0;
    // A close frame without a code, flushed within limit; failures are ignored.
    virtual void close(std::chrono::milliseconds limit) = 0;

    // The socket address the connection reached, as text ("127.0.0.1", "::1").
    [[nodiscard]] virtual const std::string& peer_address() const = 0;
};

// The WebSocket form of an http(s) address with path appended: only the parsed scheme changes
// (https → wss, http → ws), never text inside the path or query. None for another scheme.
[[nodiscard]] std::optional<net::Url> websocket_address(const net::Url& base, std::string_view path);

}  // namespace zorv::capes
