#pragma once

// What the game installation's tasks need of the launch: the beta access of the configured game
// channel, and the account a beta task runs with.

#include <memory>
#include <optional>
#include <string_view>

#include "accounts/accounts.hpp"
#include "app/app_error.hpp"
#include "app/endpoints.hpp"
#include "game/beta.hpp"
#include "game/errors.hpp"

namespace zorv {
struct Core;
}

namespace zorv::launch {

// No access for "stable"; a new BetaAccess for "beta" (denied without an account); any other
// channel name leaves the beta service unavailable.
[[nodiscard]] game::GameTaskResult<std::shared_ptr<game::BetaAccess>> game_channel_access(
    std::string_view channel, const std::optional<accounts::Account>& account, const app::Endpoints& endpoints);

// The account a beta task runs with. An offline account comes back unchanged; so does a Microsoft
// one for now: this build cannot renew a sign-in yet, and the saved session is what it has.
[[nodiscard]] Result<accounts::Account> refresh_account_for_game(Core& core, const accounts::Account& account);

}  // namespace zorv::launch
