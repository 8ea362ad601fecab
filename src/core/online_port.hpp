#pragma once

// The online service's session as the features that send requests over it see it. The session's
// owner installs its implementation in Core at start-up; until then every request is refused as
// "community.unavailable".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::online {

// One open session: whose it is, what the service granted it, and the owner's own record behind it.
struct SessionRef {
    std::string account_uuid;
    std::vector<std::string> capabilities;  // in the order the service sent them
    std::shared_ptr<const void> session;
};

struct SessionAnswer {
    std::string body;  // never longer than the request's limit
    std::uint16_t status = 0;
};

class SessionPort {
public:
    virtual ~SessionPort() = default;
    // The current account's session, reused or opened (one renewal of a refused sign-in). Errors
    // are AppErrors with the community keys ("community.notLinked", "community.gameBusy", …).
    [[nodiscard]] virtual Result<SessionRef> current(Core& core) = 0;
    // After the service refused the session's bearer: drops the cached session and opens a fresh
    // one for the same account.
    [[nodiscard]] virtual Result<SessionRef> renew(Core& core, const SessionRef& refused) = 0;
    // A request with the session's bearer: the path goes after the service's base; the body, when
    // given, is sent as compact JSON; no Idempotency-Key. An answer over `limit` is an error.
    [[nodiscard]] virtual Result<SessionAnswer> request(const SessionRef& session, std::string_view method,
                                                        std::string_view path, const std::optional<nlohmann::json>& body,
                                                        std::size_t limit) = 0;
};

// Core's member: the installed implementation, or none.
struct SessionAccess {
    std::shared_ptr<SessionPort> port;
};

}  // namespace zorv::online
