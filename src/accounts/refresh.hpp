#pragma once

// Keeping the current Microsoft sign-in usable without the player: the background renewal, the
// renewal before a game or a beta task, and the identity online features use.

#include <memory>
#include <optional>
#include <string>

#include "accounts/microsoft/chain.hpp"
#include "base/error.hpp"
#include "core/account_state.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::accounts {

// Renews the current Microsoft sign-in in the background (page up, account switched): shows it
// verifying, then online, signedOut or failed. Does nothing without a current Microsoft account or
// when the login flag is taken; never blocks the caller.
void start_account_refresh(Host& host, const std::shared_ptr<Core>& core,
                           const microsoft::Services& services = microsoft::default_services());

// One renewal: fresh sign-in, same profile, stored as current.
[[nodiscard]] Result<SignIn> refresh_account_once(Core& core, const Account& account,
                                                  const microsoft::Services& services);

// "WARN Microsoft sign-in for <name> could not be renewed: <key>[ (<detail>)]".
[[nodiscard]] std::string renewal_warning(std::string_view account_name, const AppError& error);

// The account a game start or a beta task runs with, its sign-in made fresh. With
// allow_saved_session, a sign-in service out of reach lets the saved session through.
[[nodiscard]] Result<Account> refresh_account_for_game(
    Host& host, Core& core, const Account& account, bool allow_saved_session,
    const microsoft::Services& services = microsoft::default_services());

// What online features know of the player.
struct OnlineIdentity {
    std::string name;
    std::string uuid;  // dashed, lower case
    std::string access_token;
    bool operator==(const OnlineIdentity&) const = default;
};

// None when the stored UUID is not one (an offline account's "0").
[[nodiscard]] std::optional<OnlineIdentity> online_identity(const Account& account);

// A copy of the current account, or "cape.noAccount".
[[nodiscard]] Result<Account> current_account_for_capes(Core& core);
// A launch is starting or a game session runs.
[[nodiscard]] bool game_is_running(Core& core);

// Returns once no sign-in or renewal holds the login flag, or after 20 s.
void wait_for_login(Core& core);

struct OnlineAccount {
    Account account;
    OnlineIdentity identity;
};
// The current Microsoft account and its identity, after any sign-in in progress had its chance.
[[nodiscard]] Result<OnlineAccount> online_account(Core& core);

// After a service refused the account's token: one renewal under the login flag, or, while a
// sign-in or renewal holds it, that one's outcome. The current account as it then stands;
// "launch.noAccount" when it is no longer that account.
[[nodiscard]] Result<Account> renew_refused_account(Core& core, const Account& refused,
                                                    const microsoft::Services& services);

// After an online service refused the account's token: one renewal, and the current account's
// fresh identity; none on any failure.
[[nodiscard]] std::optional<OnlineIdentity> refresh_current_account(
    Core& core, const Account& refused, const microsoft::Services& services = microsoft::default_services());

}  // namespace zorv::accounts
