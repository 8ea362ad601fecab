/*
 * Settles what a game task needs from the accounts before it starts: the access to the chosen
 * channel, and the account as the store has it now.
 */
#include "launch/game_access.hpp"

#include "app/core.hpp"

namespace zorv::launch {

game::GameTaskResult<std::shared_ptr<game::BetaAccess>> game_channel_access(
    std::string_view channel, const std::optional<accounts::Account>& account, const app::Endpoints& endpoints) {
    // A null pointer here is a success: the stable channel needs no access, and so no account
    // either.
    if (channel == "stable") return std::shared_ptr<game::BetaAccess>();
    if (channel != "beta") return game::task_fail(game::GameTaskError::beta_unavailable("Unknown game channel"));
    if (!account)
        return game::task_fail(game::GameTaskError::beta_denied("Sign in with an authorized Minecraft account"));
    return game::beta_service_endpoints(*account, endpoints);
}

Result<accounts::Account> refresh_account_for_game(Core& core, const accounts::Account& account) {
    // An offline account is returned as given, without a look at the store.
    if (account.kind == accounts::AccountKind::offline) return account;
    // The account as the store holds it now: it may have gone since the task read it.
    auto store = core.accounts.lock();
    // The match is by name, and the copy is made while the store is still locked.
    for (const accounts::Account& stored : store->accounts)
        if (stored.name == account.name) return stored;
    return fail(app_error("launch.noAccount"));
}

}  // namespace zorv::launch
