/*
 * Asks a game server for its status over TCP and turns the JSON answer into a ServerStatus.
 * ping_server resolves the address and hands up to two socket addresses in turn to exchange, which
 * connects, sends the handshake and the status request, reads the answer and then times a ping on
 * the same connection. The sockets are non-blocking, so connecting, sending and receiving all wait
 * through wait_ready, which watches both a deadline and the caller's stop flag. A failure before
 * the status is read ends the attempt; a failed ping only changes where the latency comes from.
 */
#include "servers/ping.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "base/file_descriptor.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::servers {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t protocol_version = 47;
constexpr std::size_t max_version_characters = 64;
constexpr std::size_t max_motd_characters = 400;
// 22 is the length of png_prefix itself, so a favicon with nothing after the prefix still passes.
constexpr std::size_t min_favicon_bytes = 22;
constexpr std::size_t max_favicon_bytes = 199999;
constexpr std::string_view png_prefix = "data:image/png;base64,";
// The longest single poll. A wait is cut into slices of this length so that the stop flag is
// looked at between them.
constexpr auto stop_check = std::chrono::milliseconds(100);

// Waits until the socket is ready for `events`, the deadline passes or the stop flag is set.
bool wait_ready(int socket, short events, Clock::time_point deadline, const std::atomic<bool>* stop) {
    while (true) {
        if (stop && stop->load()) return false;
        // Rounded down to whole milliseconds, so less than 1 ms left counts as expired. The check
        // below also keeps a negative timeout from poll, which would wait without end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd wanted{socket, events, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(stop_check)).count()));
        // An error or hang-up on the socket also counts as ready; the caller's next send, recv or
        // getsockopt reports it.
        if (ready > 0) return true;
        // A slice that ran out (0) or a signal goes round again. The deadline is a fixed point in
        // time, so repeated rounds do not extend it.
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Owns the socket and borrows the stop flag, which must outlive it. After a failed write or read
// part of a message may already have passed, so the connection can't be used further.
class Connection {
public:
    Connection(FileDescriptor socket, const std::atomic<bool>* stop, std::chrono::milliseconds io_limit)
        : socket_(std::move(socket)), stop_(stop), io_limit_(io_limit) {}

    bool write(std::string_view bytes) {
        // One deadline for the whole message, however many sends it takes.
        const auto deadline = Clock::now() + io_limit_;
        while (!bytes.empty()) {
            if (!wait_ready(socket_.get(), POLLOUT, deadline, stop_)) return false;
            // MSG_NOSIGNAL makes a connection closed by the server an EPIPE error here; without it
            // SIGPIPE could end the process.
            const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Exactly `size` bytes, within one read time limit.
    std::optional<std::string> read_exact(std::size_t size) {
        // The whole size is allocated before a byte arrives, so a size taken from the network must
        // be bounded by the caller first.
        std::string out(size, '\0');
        const auto deadline = Clock::now() + io_limit_;
        std::size_t got = 0;
        while (got < size) {
            if (!wait_ready(socket_.get(), POLLIN, deadline, stop_)) return std::nullopt;
            const ssize_t read = ::recv(socket_.get(), out.data() + got, size - got, 0);
            if (read < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // 0 means the server closed the connection before `size` bytes came.
            if (read <= 0) return std::nullopt;
            got += static_cast<std::size_t>(read);
        }
        return out;
    }

    // Reads byte by byte because the number's length shows only in its last byte; a larger read
    // could swallow the start of the packet behind it. Five bytes that all have the high bit set
    // are refused.
    std::optional<std::uint32_t> read_varint() {
        std::string bytes;
        for (int i = 0; i < 5; ++i) {
            const auto byte = read_exact(1);
            if (!byte) return std::nullopt;
            bytes += *byte;
            if ((static_cast<std::uint8_t>((*byte)[0]) & 0x80) == 0) {
                std::size_t at = 0;
                return take_varint(bytes, at);
            }
        }
        return std::nullopt;
    }

private:
    FileDescriptor socket_;
    const std::atomic<bool>* stop_;
    std::chrono::milliseconds io_limit_;
};

struct Connected {
    Connection connection;
    // Kept as the latency to report when the server answers the status but not the ping.
    Clock::duration connect_time;
};

std::optional<Connected> connect_to(const addrinfo& address, const std::atomic<bool>* stop, const PingSeams& seams) {
    FileDescriptor socket(::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.is_open()) return std::nullopt;
    const auto start = Clock::now();
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return std::nullopt;
        // A socket turns writable when the connection attempt ends, whether it succeeded or not,
        // so SO_ERROR has to be read to tell the two apart.
        if (!wait_ready(socket.get(), POLLOUT, start + seams.connect_limit, stop)) return std::nullopt;
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return std::nullopt;
    }
    return Connected{Connection(std::move(socket), stop, seams.io_limit), Clock::now() - start};
}

std::uint64_t whole_milliseconds(Clock::duration duration) {
    // Rounds down (1.9 ms gives 1) and lifts a negative value to 0, which would otherwise become
    // huge as unsigned.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

std::optional<ServerStatus> exchange(const addrinfo& address, const Resolved& target, const std::atomic<bool>* stop,
                                     const PingSeams& seams) {
    auto connected = connect_to(address, stop, seams);
    if (!connected) return std::nullopt;
    Connection& connection = connected->connection;

    std::string handshake;
    write_varint(handshake, protocol_version);
    // The length counts bytes. The host is the resolved one, so after an SRV lookup it is the
    // record's target and not the name typed.
    write_varint(handshake, static_cast<std::uint32_t>(target.host.size()));
    handshake += target.host;
    // High byte first: port 25565 is 0x63DD and goes out as 63 DD.
    handshake += static_cast<char>(target.port >> 8);
    handshake += static_cast<char>(target.port & 0xFF);
    write_varint(handshake, 1);
    // Both packets go out in one write. The status request has an empty payload and is just the
    // bytes 01 00: a length of 1, then id 0.
    if (!connection.write(frame_packet(0, handshake) + frame_packet(0, ""))) return std::nullopt;

    // The length is checked before anything is allocated for the answer.
    const auto length = connection.read_varint();
    // The value is unsigned, so a length meant as negative shows up as a huge one and fails the
    // same check.
    if (!length || *length > max_status_bytes) return std::nullopt;
    const auto packet = connection.read_exact(*length);
    if (!packet) return std::nullopt;
    std::size_t at = 0;
    const auto id = take_varint(*packet, at);
    if (!id || *id != 0) return std::nullopt;
    const auto text_length = take_varint(*packet, at);
    // take_varint leaves `at` no further than the packet's end, so the subtraction can't wrap.
    // Bytes after the text are ignored.
    if (!text_length || static_cast<std::int32_t>(*text_length) < 0 || *text_length > packet->size() - at)
        return std::nullopt;
    const auto value = text::parse_json_strict(std::string_view(*packet).substr(at, *text_length));
    if (!value) return std::nullopt;
    ServerStatus status = read_server_status(*value);

    const auto ping_start = Clock::now();
    // The order matters: send the ping, read the pong's length, then its body. The length must be
    // 9, one byte of id and eight of payload; the contents are not compared.
    const bool ponged = connection.write(frame_packet(1, std::string(8, '\0'))) && connection.read_varint() == 9u &&
                        connection.read_exact(9).has_value();
    status.latency_ms = whole_milliseconds(ponged ? Clock::now() - ping_start : connected->connect_time);
    return status;
}

bool is_integer_i64(const nlohmann::json& value) { return text::is_json_i64(value); }

void append_code(std::string& out, char code) {
    // The section sign, U+00A7, in UTF-8.
    out += "\xC2\xA7";
    out += code;
}

std::string cut(std::string text, std::size_t characters) { return std::string(text::take_scalars(text, characters)); }

}  // namespace

void write_varint(std::string& out, std::uint32_t value) {
    // Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
    // The loop runs at least once, so 0 is written as one 00 byte.
    do {
        auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value != 0);
}

std::string frame_packet(std::uint32_t id, std::string_view payload) {
    std::string body;
    write_varint(body, id);
    body += payload;
    std::string out;
    // The length covers the id and the payload but not itself: id 1 with eight payload bytes
    // starts 09 01.
    write_varint(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

std::optional<std::uint32_t> take_varint(std::string_view bytes, std::size_t& at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        if (at >= bytes.size()) return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(bytes[at++]);
        // The reverse of write_varint: AC 02 gives 0x2C + (2 << 7) = 300. In a fifth byte, bits
        // beyond the 32nd are dropped. `at` has moved even when the result is none.
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

nlohmann::ordered_json to_json(const ServerStatus& status) {
    // An unknown value becomes null, so the object has the same keys for every status.
    const auto or_null = [](const auto& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    return {{"online", status.online},         {"latencyMs", or_null(status.latency_ms)},
            {"players", or_null(status.players)}, {"max", or_null(status.max)},
            {"version", status.version},       {"motd", status.motd},
            {"favicon", or_null(status.favicon)}};
}

// Walks the component recursively and appends to `out`; numbers, booleans and null add nothing.
// {"text":"Hi","color":"gold","bold":true} gives the codes 6 and l, each after a section sign,
// then Hi. With no reset written, a part's codes carry on into the parts after it.
void motd_to_legacy(const nlohmann::json& component, std::string& out) {
    static constexpr std::array<std::pair<std::string_view, char>, 16> colours{{{"black", '0'},
                                                                              {"dark_blue", '1'},
                                                                              {"dark_green", '2'},
                                                                              {"dark_aqua", '3'},
                                                                              {"dark_red", '4'},
                                                                              {"dark_purple", '5'},
                                                                              {"gold", '6'},
                                                                              {"gray", '7'},
                                                                              {"dark_gray", '8'},
                                                                              {"blue", '9'},
                                                                              {"green", 'a'},
                                                                              {"aqua", 'b'},
                                                                              {"red", 'c'},
                                                                              {"light_purple", 'd'},
                                                                              {"yellow", 'e'},
                                                                              {"white", 'f'}}};
    static constexpr std::array<std::pair<std::string_view, char>, 5> styles{
        {{"bold", 'l'}, {"italic", 'o'}, {"underlined", 'n'}, {"strikethrough", 'm'}, {"obfuscated", 'k'}}};
    if (component.is_string()) {
        out += component.get_ref<const std::string&>();
    } else if (component.is_array()) {
        for (const auto& part : component) motd_to_legacy(part, out);
    } else if (component.is_object()) {
        if (const auto colour = component.find("color"); colour != component.end() && colour->is_string()) {
            const auto& name = colour->get_ref<const std::string&>();
            for (const auto& [known, code] : colours)
                if (name == known) append_code(out, code);
        }
        // Styles come after the colour because a colour code in this form clears the styles before
        // it. Only a JSON true counts, not 1 or "true".
        for (const auto& [key, code] : styles)
            if (const auto flag = component.find(key); flag != component.end() && *flag == true) append_code(out, code);
        if (const auto text = component.find("text"); text != component.end()) motd_to_legacy(*text, out);
        if (const auto extra = component.find("extra"); extra != component.end()) motd_to_legacy(*extra, out);
    }
}

// Each field is checked by itself, so one that is missing or of the wrong type keeps its default
// and the others are still read.
ServerStatus read_server_status(const nlohmann::json& value) {
    ServerStatus status;
    status.online = true;
    if (!value.is_object()) return status;
    if (const auto description = value.find("description"); description != value.end())
        motd_to_legacy(*description, status.motd);
    if (const auto favicon = value.find("favicon"); favicon != value.end() && favicon->is_string()) {
        const auto& text = favicon->get_ref<const std::string&>();
        // An oversized favicon is left out whole; cutting it would leave a broken image.
        if (text.size() >= min_favicon_bytes && text.size() <= max_favicon_bytes && text.starts_with(png_prefix))
            status.favicon = text;
    }
    if (const auto players = value.find("players"); players != value.end() && players->is_object()) {
        if (const auto online = players->find("online"); online != players->end() && is_integer_i64(*online))
            status.players = online->get<std::int64_t>();
        if (const auto max = players->find("max"); max != players->end() && is_integer_i64(*max))
            status.max = max->get<std::int64_t>();
    }
    if (const auto version = value.find("version"); version != value.end() && version->is_object())
        if (const auto name = version->find("name"); name != version->end() && name->is_string())
            status.version = name->get<std::string>();
    // The limits apply to the finished strings, so the codes motd_to_legacy added count towards
    // the motd's limit.
    status.version = cut(std::move(status.version), max_version_characters);
    status.motd = cut(std::move(status.motd), max_motd_characters);
    return status;
}

ServerStatus ping_server(std::string_view address, const std::atomic<bool>* stop, const PingSeams& seams) {
    const auto target = resolve_server_address(address, seams.resolve);
    // getaddrinfo takes a C string, so a NUL in the host would make it look up a shorter name than
    // the handshake sends.
    if (!target || target->host.empty() || target->host.find('\0') != std::string::npos) return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With one socket type asked for, an address is not listed once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(target->port);
    if (::getaddrinfo(target->host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return {};
    // These point into the list `found` holds, so it may be freed only after the loop that tries
    // them.
    std::vector<const addrinfo*> addresses;
    for (const int family : {AF_INET, AF_INET6})
        for (const addrinfo* at = found; at; at = at->ai_next)
            if (at->ai_family == family) addresses.push_back(at);
    ServerStatus status;
    // Both tries may go to IPv4: with two IPv4 addresses and one IPv6, the IPv6 one is not
    // reached.
    for (std::size_t i = 0; i < std::min<std::size_t>(addresses.size(), 2); ++i) {
        if (stop && stop->load()) break;
        if (auto answered = exchange(*addresses[i], *target, stop, seams)) {
            status = std::move(*answered);
            break;
        }
    }
    ::freeaddrinfo(found);
    return status;
}

}  // namespace zorv::servers
