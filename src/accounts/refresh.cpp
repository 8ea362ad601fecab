#include "accounts/refresh.hpp"

#include "accounts/accounts.hpp"
#include "core/core.hpp"

namespace zorv::accounts {

void start_account_refresh(Host&, const std::shared_ptr<Core>& core) {
    {
        auto store = core->accounts.lock();
        const Account* current = store->current();
        if (current == nullptr || current->kind != AccountKind::microsoft) return;
    }
    // The renewal runs through the Microsoft sign-in chain, which this build does not have yet:
    // the account is left signed out rather than marked as being verified by nothing.
}

}  // namespace zorv::accounts

namespace zorv::accounts {

Result<Account> refresh_account_for_game(Core& core, const Account& account, bool /*allow_saved_session*/) {
    if (account.kind == AccountKind::offline) return account;
    // The account as the store holds it now: it may have gone since the task read it.
    auto store = core.accounts.lock();
    for (const Account& stored : store->accounts)
        if (stored.name == account.name) return stored;
    return fail(app_error("launch.noAccount"));
}

}  // namespace zorv::accounts
