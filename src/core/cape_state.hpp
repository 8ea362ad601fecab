#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace zorv::capes {

// The last capes view shown to the page; none after start-up.
struct LastCapeView {
    std::optional<nlohmann::json> view;
};

// The shared online session to the online service and its bookkeeping; empty after start-up.
struct OnlineSessionCache {};

}  // namespace zorv::capes
