/*
 * Turns the address a player typed into the host and port to connect to. An explicit port or a
 * literal IP address is taken as it stands; for other hosts srv_lookup puts an SRV question to the
 * nameservers of resolv.conf, one after another. srv_query builds the question, ask sends it over
 * UDP and repeats it over TCP when the answer was cut, and judge_answer picks a record or says
 * whether the next nameserver is worth asking. A lookup that finds nothing is no error: the host
 * is then used with the default port. Only an address that can't be parsed fails.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <variant>

#include "base/file_descriptor.hpp"
#include "fs/files.hpp"
#include "servers/servers.hpp"
#include "text/utf8.hpp"

namespace zorv::servers {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t srv_type = 33;
constexpr std::uint8_t truncated_flag = 0x02;  // in byte 2
constexpr std::size_t max_answer_bytes = 2048;
// Each label and each pointer followed counts as a step, so a name whose pointers form a loop
// still ends.
constexpr std::size_t max_name_steps = 64;
constexpr std::uint64_t max_resolv_conf_bytes = 1 << 20;

// A nameserver or literal host as the socket layer takes it.
struct IpAddress {
    // Tells which of the two addresses below is filled in.
    int family = AF_UNSPEC;
    in_addr v4{};
    in6_addr v6{};
};

// Accepts only numeric addresses and asks no nameserver, so it also serves to tell a literal
// address from a host name.
std::optional<IpAddress> parse_ip(const std::string& text) {
    IpAddress out;
    if (::inet_pton(AF_INET, text.c_str(), &out.v4) == 1) {
        out.family = AF_INET;
        return out;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &out.v6) == 1) {
        out.family = AF_INET6;
        return out;
    }
    return std::nullopt;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    // The caller must have checked that at + 1 is inside the bytes. Without the casts to unsigned,
    // a byte of 0x80 or more could turn negative where char is signed and spoil the high bits.
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) | static_cast<std::uint8_t>(bytes[at + 1]));
}

void put_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

// The SRV question for the host, none when a label is empty or longer than 63 bytes.
std::optional<std::string> srv_query(std::string_view host, std::uint16_t id) {
    // Dots at the end of the host are removed below; a name such as "example.org." would otherwise
    // end in an empty label and be refused.
    std::string name = "_minecraft._tcp." + std::string(host);
    while (name.ends_with('.')) name.pop_back();
    std::string out;
    // The 12-byte header: id, flags, one question, and three record counts of 0. judge_answer
    // relies on this size when it takes the question from byte 12 on.
    put_u16(out, id);
    put_u16(out, 0x0100);  // recursion desired
    put_u16(out, 1);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, 0);
    std::size_t start = 0;
    // Each label goes out after its length, so "mc.example.org" gives 10 _minecraft, 4 _tcp, 2 mc,
    // 7 example, 3 org and a closing 0. After the last label `start` is size + 1, which ends the
    // loop.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('.', start), name.size());
        const std::size_t length = end - start;
        // The top two bits of a length byte mark a pointer, which leaves six bits, at most 63, for
        // a length.
        if (length == 0 || length > 63) return std::nullopt;
        out += static_cast<char>(length);
        out.append(name, start, length);
        start = end + 1;
    }
    out += '\0';
    put_u16(out, srv_type);
    put_u16(out, 1);  // IN
    return out;
}

// Past a name at `at` (labels up to the 0 byte, or a pointer that ends it); none past the end.
std::optional<std::size_t> skip_name(std::string_view bytes, std::size_t at) {
    while (at < bytes.size()) {
        const auto length = static_cast<std::uint8_t>(bytes[at]);
        if (length == 0) return at + 1;
        // A pointer takes two bytes and ends the name. It is not followed, since only the place
        // where the record goes on matters here.
        if (length >= 0xC0) return at + 2 <= bytes.size() ? std::optional(at + 2) : std::nullopt;
        // This may step past the end; the loop condition then ends the walk with none.
        at += 1 + length;
    }
    return std::nullopt;
}

// From the kernel's random source, so an answer can't be forged by guessing it.
std::uint16_t query_id() {
    std::uint16_t id = 0;
    if (::getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id)) return id;
    // getrandom blocks until the pool is ready and fails only when interrupted; try once more.
    (void)::getrandom(&id, sizeof id, GRND_NONBLOCK);
    return id;
}

bool same_name_byte(char a, char b) {
    // Only ASCII letters change. The length bytes inside an encoded name are at most 63, below 'A'
    // (65), so a whole encoded name can be compared with this.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

// `next_server` is for no answer or one that can't be used; `stop` is for a well-formed reply that
// holds an error code or no usable record, after which no other nameserver is asked.
enum class Outcome { next_server, stop };

// One answer judged: the best record, or whether to ask the next nameserver or stop.
std::variant<Resolved, Outcome> judge_answer(std::string_view answer, std::string_view query, std::uint16_t id) {
    // The id must be the one sent, and the top bit of byte 2 marks a message as a response.
    if (answer.size() < 4 || read_u16(answer, 0) != id || (static_cast<std::uint8_t>(answer[2]) & 0x80) == 0)
        return Outcome::next_server;
    if (answer.size() < 8) return Outcome::next_server;
    const std::uint16_t questions = read_u16(answer, 4);
    const std::uint16_t answers = read_u16(answer, 6);
    std::size_t at = 12;
    for (std::uint16_t i = 0; i < questions; ++i) {
        // A question is a name followed by two bytes of type and two of class. An answer shorter
        // than the 12-byte header fails here, or at the question count below.
        const auto past = skip_name(answer, at);
        if (!past || *past + 4 > answer.size()) return Outcome::next_server;
        at = *past + 4;
    }
    // The answer must echo the one question asked (name, type and class; the name's letter case
    // may differ), or it answers something else.
    const std::string_view asked = query.substr(12);
    // The order of these tests matters: once the size of the question matches, the substr calls
    // are sure to start inside the answer, where they would otherwise throw.
    if (questions != 1 || at - 12 != asked.size() ||
        !std::ranges::equal(answer.substr(12, asked.size() - 4), asked.substr(0, asked.size() - 4), same_name_byte) ||
        answer.substr(at - 4, 4) != asked.substr(asked.size() - 4))
        return Outcome::next_server;
    // The low four bits are the response code; 3, for example, means that the name does not exist.
    if ((static_cast<std::uint8_t>(answer[3]) & 0x0F) != 0) return Outcome::stop;
    if (answers == 0) return Outcome::stop;
    std::optional<std::pair<std::uint16_t, Resolved>> best;
    for (std::uint16_t i = 0; i < answers; ++i) {
        const auto past = skip_name(answer, at);
        // Ten fixed bytes follow a record's name: type (2), class (2), time to live (4) and data
        // length (2). So the length is at offset 8 and the data at offset 10.
        if (!past || *past + 10 > answer.size()) return Outcome::next_server;
        at = *past;
        const std::uint16_t type = read_u16(answer, at);
        const std::uint16_t length = read_u16(answer, at + 8);
        const std::size_t data = at + 10;
        // SRV data is priority, weight and port, two bytes each, then a target of at least one
        // byte, hence 7. The weight is not used. Records of other types, such as a CNAME, are
        // stepped over.
        if (type == srv_type && length >= 7) {
            if (data + 6 > answer.size()) return Outcome::next_server;
            const std::uint16_t priority = read_u16(answer, data);
            const std::uint16_t port = read_u16(answer, data + 4);
            // Reads from the whole answer, not just this record's data, because pointers count
            // from the start of the message.
            const auto target = read_dns_name(answer, data + 6);
            if (!target) return Outcome::next_server;
            // An empty target is the root name, by which a domain says it does not offer the
            // service. The lowest priority wins and the first of equals stays: of 10, 5 and 5 the
            // second record is taken.
            if (port != 0 && !target->empty() && (!best || priority < best->first))
                best = std::pair{priority, Resolved{*target, port}};
        }
        // A length that runs past the end makes skip_name fail on the next round.
        at = data + length;
    }
    if (!best) return Outcome::stop;
    return best->second;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_ready(int socket, short events, Clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // poll takes a negative timeout as no limit at all, so an expired deadline has to be
        // caught before the call.
        if (left <= 0) return false;
        pollfd wanted{socket, events, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// The same question over TCP, each message after its 2-byte length, for an answer the nameserver
// cut to fit one datagram; none when that fails within the wait.
std::optional<std::string> ask_over_tcp(const sockaddr_storage& remote, socklen_t size, std::chrono::milliseconds wait,
                                        const std::string& query) {
    // Shared by the connect, the send and both reads. It starts afresh after the UDP wait, so one
    // nameserver can take up to about twice `wait`.
    const auto deadline = Clock::now() + wait;
    const FileDescriptor socket(::socket(remote.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.is_open()) return std::nullopt;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), size) != 0) {
        int error = 0;
        socklen_t error_size = sizeof(error);
        // errno is tested first, before another call can change it. Writable only means that the
        // attempt is over; SO_ERROR says whether it succeeded.
        if (errno != EINPROGRESS || !wait_ready(socket.get(), POLLOUT, deadline) ||
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &error_size) != 0 || error != 0)
            return std::nullopt;
    }
    std::string message;
    put_u16(message, static_cast<std::uint16_t>(query.size()));
    message += query;
    // `left` is a view into `message` that shrinks with each partial send.
    for (std::string_view left = message; !left.empty();) {
        if (!wait_ready(socket.get(), POLLOUT, deadline)) return std::nullopt;
        const ssize_t sent = ::send(socket.get(), left.data(), left.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (sent <= 0) return std::nullopt;
        left.remove_prefix(static_cast<std::size_t>(sent));
    }
    // Exactly `count` bytes or none; a connection closed early gives none.
    const auto read = [&](std::size_t count) -> std::optional<std::string> {
        std::string out(count, '\0');
        for (std::size_t got = 0; got < count;) {
            if (!wait_ready(socket.get(), POLLIN, deadline)) return std::nullopt;
            const ssize_t n = ::recv(socket.get(), out.data() + got, count - got, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return out;
    };
    const auto length = read(2);
    if (!length) return std::nullopt;
    // The length has two bytes, so at most 65,535 bytes are allocated. A length of 0 gives an
    // empty answer, which judge_answer turns down.
    return read(read_u16(*length, 0));
}

// Asks one nameserver.
std::variant<Resolved, Outcome> ask(const IpAddress& server, std::uint16_t port, std::chrono::milliseconds wait,
                                    const std::string& query, std::uint16_t id) {
    // Zeroed, so the bind below asks for any local address and, with port 0, lets the kernel
    // choose the port.
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t size = 0;
    if (server.family == AF_INET) {
        auto* l = reinterpret_cast<sockaddr_in*>(&local);
        auto* r = reinterpret_cast<sockaddr_in*>(&remote);
        l->sin_family = r->sin_family = AF_INET;
        r->sin_addr = server.v4;
        r->sin_port = htons(port);
        size = sizeof(sockaddr_in);
    } else {
        auto* l = reinterpret_cast<sockaddr_in6*>(&local);
        auto* r = reinterpret_cast<sockaddr_in6*>(&remote);
        l->sin6_family = r->sin6_family = AF_INET6;
        l->sin6_addr = in6addr_any;
        r->sin6_addr = server.v6;
        r->sin6_port = htons(port);
        size = sizeof(sockaddr_in6);
    }
    const FileDescriptor socket(::socket(server.family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.is_open() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&local), size) != 0)
        return Outcome::next_server;
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500,000 us. The wait must be
    // above 0, as a zero SO_RCVTIMEO means no limit.
    const timeval limit{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    if (::sendto(socket.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&remote), size) < 0)
        return Outcome::next_server;
    std::string answer(max_answer_bytes, '\0');
    sockaddr_storage from{};
    socklen_t from_size = sizeof(from);
    const ssize_t got =
        ::recvfrom(socket.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    // A wait that ran out also ends here, as recvfrom then returns -1.
    if (got < 0) return Outcome::next_server;
    answer.resize(static_cast<std::size_t>(got));
    // Only the nameserver asked may answer; its port is not compared.
    if (from.ss_family != server.family) return Outcome::next_server;
    if (server.family == AF_INET &&
        reinterpret_cast<sockaddr_in*>(&from)->sin_addr.s_addr != server.v4.s_addr)
        return Outcome::next_server;
    if (server.family == AF_INET6 &&
        std::memcmp(&reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr, &server.v6, sizeof(in6_addr)) != 0)
        return Outcome::next_server;
    // A cut answer may lack the best record (or every record): ask again over TCP, and judge the
    // cut one only when that fails.
    if (answer.size() >= 4 && read_u16(answer, 0) == id && (static_cast<std::uint8_t>(answer[2]) & truncated_flag) != 0)
        if (auto whole = ask_over_tcp(remote, size, wait, query)) answer = std::move(*whole);
    // An answer fetched over TCP goes through the same checks as a datagram, the id included,
    // since the same query was sent.
    return judge_answer(answer, query, id);
}

std::optional<Resolved> srv_lookup(std::string_view host, const ResolveSeams& seams) {
    const std::uint16_t id = query_id();
    const auto query = srv_query(host, id);
    // A host that can't be put into a DNS question is not refused here; the caller goes on with
    // the default port.
    if (!query) return std::nullopt;
    std::string conf;
    // Text given through the seam replaces the system's file. If the file can't be read, `conf`
    // stays empty, the loop has no nameserver to ask and the result is none.
    if (seams.resolv_conf) {
        conf = *seams.resolv_conf;
    } else if (auto read = fs::read_file_limited("/etc/resolv.conf", max_resolv_conf_bytes)) {
        conf = std::move(*read);
    }
    for (const std::string& name : resolv_conf_nameservers(conf)) {
        const auto server = parse_ip(name);
        if (!server) continue;
        const auto outcome = ask(*server, seams.dns_port.value_or(53), seams.nameserver_wait.value_or(std::chrono::seconds(2)), *query, id);
        if (const auto* found = std::get_if<Resolved>(&outcome)) return *found;
        // Only `next_server` lets the loop go on, so a nameserver that is silent or unreachable
        // costs its wait and then the next one is tried.
        if (std::get<Outcome>(outcome) == Outcome::stop) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Gives the labels joined with dots; a lone 0 byte gives an empty string, which judge_answer
// treats as no target. `bytes` must be the message from its first byte, or the pointers lead to
// the wrong place.
std::optional<std::string> read_dns_name(std::string_view bytes, std::size_t at) {
    std::string out;
    bool first = true;
    for (std::size_t step = 0; step < max_name_steps; ++step) {
        if (at >= bytes.size()) return std::nullopt;
        const auto length = static_cast<std::uint8_t>(bytes[at]);
        if (length == 0) return out;
        if (length >= 0xC0) {
            if (at + 1 >= bytes.size()) return std::nullopt;
            // The low six bits and the next byte form the offset: C0 0C is 0 * 256 + 12, the first
            // byte after the header. Reading goes on there and does not come back, because a
            // pointer ends the name it stands in.
            at = static_cast<std::size_t>(length & 0x3F) * 256 + static_cast<std::uint8_t>(bytes[at + 1]);
            continue;
        }
        if (at + 1 + length > bytes.size()) return std::nullopt;
        if (!first) out += '.';
        out += text::decode_utf8_lossy(bytes.substr(at + 1, length));
        first = false;
        at += 1 + length;
    }
    return std::nullopt;
}

// Keeps the file's order, which is the order srv_lookup asks in. Lines of other kinds and values
// that are not IP addresses are skipped.
std::vector<std::string> resolv_conf_nameservers(std::string_view conf) {
    std::vector<std::string> out;
    const std::string text = text::decode_utf8_lossy(conf);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline; it then runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim_whitespace(line);
        if (!line.starts_with("nameserver")) continue;
        // 10 is the length of "nameserver".
        std::string_view value = text::trim_whitespace(line.substr(10));
        value = value.substr(0, value.find('%'));  // a zone suffix
        if (parse_ip(std::string(value))) out.emplace_back(value);
    }
    return out;
}

Result<Resolved> resolve_server_address(std::string_view address, const ResolveSeams& seams) {
    const auto parsed = parse_host_port(address);
    if (!parsed) return fail(app_error("server.badAddress"));
    // A typed port settles the matter: no SRV record is looked up that could replace it.
    if (parsed->port) return Resolved{parsed->host, *parsed->port};
    // A literal address has no domain name under which an SRV record could be asked for.
    if (parse_ip(parsed->host)) return Resolved{parsed->host, default_port};
    if (auto found = srv_lookup(parsed->host, seams)) return std::move(*found);
    return Resolved{parsed->host, default_port};
}

}  // namespace zorv::servers
