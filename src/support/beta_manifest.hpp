#pragma once

// The beta launcher manifest as the check and the self-update read it (inside the library only).

#include <memory>

#include "base/error.hpp"
#include "core/account_state.hpp"
#include "game/beta/beta.hpp"
#include "support/update.hpp"

namespace zorv::support {

struct BetaManifest {
    UpdateInfo update;  // its accountKey set to the refreshed account's
    std::shared_ptr<game::BetaAccess> access;
};

// Refreshes the account, builds its beta access and reads the manifest through it.
[[nodiscard]] Result<BetaManifest> read_beta_manifest(Host& host, Core& core, const accounts::Account& account);

// A-Z lowered.
[[nodiscard]] std::string lowered(std::string_view text);

}  // namespace zorv::support
