#pragma once

// The fake online service's session side: the WebSocket at /v1/community/session on listeners of
// its own (ws and wss), which pass every other request on to the fake's HTTP listener, so one
// origin serves the session and the service's HTTP routes. Scripted through /_control/online.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorv::fakes {

// What the service's HTTP routes ask of it.
class OnlineBearers {
public:
    virtual ~OnlineBearers() = default;
    // The dashed UUID of the account the bearer was issued to; none when unknown or revoked.
    [[nodiscard]] virtual std::optional<std::string> account_of(const std::string& bearer) const = 0;
};

class Router;
// The online service of this fake, for routes that check bearers.
[[nodiscard]] std::shared_ptr<const OnlineBearers> online_bearers(Router& router);

}  // namespace zorv::fakes
