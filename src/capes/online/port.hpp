#pragma once

// The online session as the community features reach it through Core: the current account's
// session (opened or reused), a fresh one after the service refused its bearer, and requests with
// its bearer.

#include <memory>

#include "core/online_port.hpp"

namespace zorv::capes {

[[nodiscard]] std::shared_ptr<online::SessionPort> make_online_port();

}  // namespace zorv::capes
