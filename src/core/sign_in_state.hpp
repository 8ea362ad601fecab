#pragma once

#include <atomic>
#include <memory>

namespace zorv::accounts {

// The cancel flag of a running Microsoft sign-in; none after start-up.
struct SignInCancel {
    std::shared_ptr<std::atomic<bool>> flag;
};

}  // namespace zorv::accounts
