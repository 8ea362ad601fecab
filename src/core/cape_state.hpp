#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/locked.hpp"

namespace zorv::capes {

struct CapesView;  // defined by capes

// The last capes view stored, with the account name it was built for; none after start-up.
struct LastCapeView {
    std::string account;
    std::shared_ptr<const CapesView> view;
};

struct OnlineSession;   // defined by capes/online
struct SessionFailure;

struct OnlineSessionEntries {
    std::shared_ptr<OnlineSession> current;
    std::vector<std::shared_ptr<const SessionFailure>> failures;  // at most 4, oldest first
};

// The shared online session to the online service and its bookkeeping; empty after start-up.
// The entries' lock is only ever held briefly; openings take turns on their own lock, so closing
// the session never waits for an opening.
struct OnlineSessionCache {
    Locked<OnlineSessionEntries> entries;
    std::mutex opening;
    std::atomic<std::uint64_t> generation{0};  // counts open attempts
};

}  // namespace zorv::capes
