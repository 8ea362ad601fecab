#pragma once

// Minecraft server addresses: their syntax (host, host:port, [host], [host]:port), the check a
// typed address passes before it is stored or launched, and its resolution to the host and port
// to connect to, through the game's DNS SRV convention.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zorv::servers {

inline constexpr std::uint16_t default_port = 25565;

struct HostPort {
    std::string host;  // may be empty
    std::optional<std::uint16_t> port;
    bool operator==(const HostPort&) const = default;
};

// Splits an address; none when it does not parse. An IPv6 address without brackets is a host
// without port; a port of 0 is accepted only in the bracket form.
[[nodiscard]] std::optional<HostPort> parse_host_port(std::string_view text);

// The address trimmed of white space and trailing dots, when it may be stored or launched: 1 to
// 255 bytes, no white space, control character, "/", "\", "@", "?" or "#", and it parses.
// "server.badAddress" otherwise.
[[nodiscard]] Result<std::string> validate_server_address(std::string_view text);

struct Resolved {
    std::string host;
    std::uint16_t port = default_port;
    bool operator==(const Resolved&) const = default;
};

// Where the lookup asks; production leaves both empty.
struct ResolveSeams {
    std::optional<std::string> resolv_conf = {};  // the text of /etc/resolv.conf
    std::optional<std::uint16_t> dns_port = {};   // 53
    std::optional<std::chrono::milliseconds> nameserver_wait = {};  // 2 s for each nameserver's answer
};

// The host and port to connect to: an explicit port as given; an IP address on port 25565;
// otherwise the best SRV record of "_minecraft._tcp.<host>", asking the nameservers of
// /etc/resolv.conf in turn (2 s each; an answer counts only with the query's random id and its
// question echoed; one cut to fit a datagram is asked again over TCP), else the host itself on
// port 25565. Only an address that does not parse fails, with "server.badAddress".
[[nodiscard]] Result<Resolved> resolve_server_address(std::string_view address, const ResolveSeams& seams = {});

// The dotted name at `at` of a DNS message, compressed names followed; none past the end or
// after 64 steps (a pointer loop).
[[nodiscard]] std::optional<std::string> read_dns_name(std::string_view bytes, std::size_t at);

// The nameserver addresses of a resolv.conf text, in file order.
[[nodiscard]] std::vector<std::string> resolv_conf_nameservers(std::string_view text);

}  // namespace zorv::servers
