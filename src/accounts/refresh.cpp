#include "accounts/refresh.hpp"

#include "accounts/accounts.hpp"
#include "app/core.hpp"

namespace zorv::accounts {

void start_account_refresh(app::Host&, const std::shared_ptr<Core>& core) {
    {
        auto store = core->accounts.lock();
        const Account* current = store->current();
        if (current == nullptr || current->kind != AccountKind::microsoft) return;
    }
    // The renewal runs through the Microsoft sign-in chain, which this build does not have yet:
    // the account is left signed out rather than marked as being verified by nothing.
}

}  // namespace zorv::accounts
