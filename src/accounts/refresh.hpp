#pragma once

#include <memory>

namespace zorv {
struct Core;
namespace app {
class Host;
}
}  // namespace zorv

namespace zorv::accounts {

// Renews the current Microsoft sign-in in the background once the page is up. Declines (does
// nothing) without a current Microsoft account; never blocks the caller.
void start_account_refresh(app::Host& host, const std::shared_ptr<Core>& core);

}  // namespace zorv::accounts
