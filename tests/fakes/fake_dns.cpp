/*
 * Builds DNS answers with SRV records and runs a small UDP nameserver whose replies a test
 * supplies. The constructor binds the socket and starts a thread in serve(), which stores each
 * query under the mutex, hands it to the responder and sends back what that returns, if anything.
 * A responder can read the asked name with query_name() and build its reply with srv_answer(). The
 * destructor sets stopping_ and joins the thread before it closes the socket.
 */
#include "fakes/fake_dns.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace zorv::fakes {
namespace {

void put_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

// The end of the question's name, which starts at byte 12.
std::size_t question_name_end(std::string_view query) {
    // Each label is a length byte and that many characters, and a zero byte ends the name: with 4
    // at byte 12 and 0 at byte 17, the result is 18.
    std::size_t at = 12;
    while (at < query.size() && query[at] != 0) at += 1 + static_cast<std::uint8_t>(query[at]);
    return at + 1;
}

}  // namespace

std::string query_name(std::string_view query) {
    std::string out;
    std::size_t at = 12;
    while (at < query.size() && query[at] != 0) {
        const auto length = static_cast<std::uint8_t>(query[at]);
        if (!out.empty()) out += '.';
        out.append(query.substr(at + 1, length));
        at += 1 + length;
    }
    return out;
}

std::string srv_answer(std::string_view query, const std::vector<SrvRecord>& records, std::uint8_t response_code) {
    // The four bytes after the name are the question's type and class.
    const std::size_t question_end = std::min(question_name_end(query) + 4, query.size());
    std::string out(query.substr(0, 2));
    // 0x8180 marks a response with recursion desired and available; the code goes into the low
    // bits, so 3 gives 0x8183.
    put_u16(out, static_cast<std::uint16_t>(0x8180 | response_code));
    put_u16(out, 1);
    put_u16(out, static_cast<std::uint16_t>(records.size()));
    put_u16(out, 0);
    put_u16(out, 0);
    out.append(query.substr(12, question_end - 12));
    for (const SrvRecord& record : records) {
        put_u16(out, 0xC00C);  // the question's name
        put_u16(out, 33);
        put_u16(out, 1);
        out.append("\0\0\x0e\x10", 4);  // an hour
        std::string data;
        put_u16(data, record.priority);
        put_u16(data, record.weight);
        put_u16(data, record.port);
        std::size_t start = 0;
        // The target "a.bc" becomes 1 a 2 b c and, after the loop, the closing 0.
        while (start < record.target.size()) {
            std::size_t end = record.target.find('.', start);
            if (end == std::string::npos) end = record.target.size();
            data += static_cast<char>(end - start);
            data.append(record.target, start, end - start);
            start = end + 1;
        }
        data += '\0';
        put_u16(out, static_cast<std::uint16_t>(data.size()));
        out += data;
    }
    return out;
}

FakeDns::FakeDns(Responder responder, const std::string& listen_on, std::uint16_t port)
    : responder_(std::move(responder)) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, listen_on.c_str(), &address.sin_addr);
    socklen_t size = sizeof(address);
    // With port 0 the system picks a free port, which getsockname() reads back.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the fake nameserver could not bind");
    port_ = ntohs(address.sin_port);
    const timeval wake{0, 50000};  // so the thread sees the stop
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof(wake));
    // Started last, so serve() finds the socket bound and its timeout set.
    thread_ = std::thread([this] { serve(); });
}

FakeDns::~FakeDns() {
    stopping_ = true;
    thread_.join();
    ::close(socket_);
}

std::vector<std::string> FakeDns::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

void FakeDns::serve() {
    std::string buffer(4096, '\0');
    while (!stopping_) {
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        const ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        // A receive timeout lands here too, and the loop then looks at stopping_ again.
        if (got <= 0) continue;
        const std::string query = buffer.substr(0, static_cast<std::size_t>(got));
        {
            // Stored before the answer goes out, so a client that has its answer finds the query
            // in queries(). The lock ends before the responder runs.
            std::lock_guard lock(mutex_);
            queries_.push_back(query);
        }
        if (const auto answer = responder_(query))
            ::sendto(socket_, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
}

}  // namespace zorv::fakes
