#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace zorv::linking {

// The cancel flag of a running community-site sign-in window; none after start-up.
struct SiteLoginCancel {
    std::shared_ptr<std::atomic<bool>> flag;
};

// The sending end of a link worker's request queue; the linking library defines it. Releasing
// the last copy tells the worker that nobody can send it anything any more.
struct LinkSender;

// The handle of a running (or ended) account-link worker; empty after start-up and after a cancel.
struct PendingLink {
    std::shared_ptr<LinkSender> sender;
    std::string account;  // the UUID the worker serves, dashed, lower case
    std::shared_ptr<std::atomic<bool>> alive;
};

}  // namespace zorv::linking
