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

// The account a game task runs with (a launch, or a task on the beta channel). An offline account
// comes back unchanged. A Microsoft one comes back as the store holds it: this build cannot renew a
// sign-in yet, and the saved session is what it has. `allow_saved_session` is the launch's word
// that its game files were started offline, where an unreachable sign-in service may fall back on
// the saved session; every other caller passes false.
[[nodiscard]] Result<Account> refresh_account_for_game(Core& core, const Account& account, bool allow_saved_session);

}  // namespace zorv::accounts
