#pragma once

#include <memory>

#include "base/error.hpp"
#include "core/account_state.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::accounts {

// Renews the current Microsoft sign-in in the background once the page is up. Declines (does
// nothing) without a current Microsoft account; never blocks the caller.
void start_account_refresh(Host& host, const std::shared_ptr<Core>& core);

// The account a beta task runs with. An offline account comes back unchanged; so does a Microsoft
// one for now: this build cannot renew a sign-in yet, and the saved session is what it has.
[[nodiscard]] Result<Account> refresh_account_for_game(Core& core, const Account& account);

}  // namespace zorv::accounts
