#pragma once

#include <atomic>
#include <memory>

namespace zorv::community {

// The cancel flag of a running community-site sign-in window; none after start-up.
struct SiteLoginCancel {
    std::shared_ptr<std::atomic<bool>> flag;
};

// The handle of a running account-link worker; none after start-up.
struct PendingLink {};

}  // namespace zorv::community
