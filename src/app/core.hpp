#pragma once

#include <atomic>
#include <memory>

#include "accounts/accounts.hpp"
#include "accounts/sign_in_state.hpp"
#include "app/busy_flags.hpp"
#include "app/locked.hpp"
#include "capes/cape_state.hpp"
#include "community/community_state.hpp"
#include "config/config.hpp"
#include "game/repair_state.hpp"
#include "launch/launch_state.hpp"
#include "update/update_state.hpp"

namespace zorv {

// The one application state, built once at start-up and shared (std::shared_ptr) by the event
// loop, command bodies and job threads until the process ends.
//
// Every member has its own lock; code that needs two takes them in this order and never back:
// busy, then launch, then config or accounts, then repair or update.
struct Core {
    std::atomic<bool> directory_cancel{false};  // polled by a running game-folder change
    Locked<config::Config> config;
    Locked<accounts::AccountStore> accounts;
    Locked<launch::LaunchState> launch;
    Locked<game::RepairState> repair;
    Locked<update::UpdateState> update;
    Locked<capes::LastCapeView> cape_view;
    Locked<capes::OnlineSessionCache> online_sessions;
    Locked<community::SiteLoginCancel> site_login_cancel;
    Locked<community::PendingLink> pending_link;
    Locked<accounts::SignInCancel> sign_in_cancel;
    BusyFlags busy;

    Core(config::Config config, accounts::AccountStore accounts);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Reads Config.json and Account.json under the data root. Never fails: damage gives the
    // defaults, or an empty account store that refuses to overwrite the damaged file. Writes
    // nothing except the one rewrite of an Account.json that held plain tokens.
    [[nodiscard]] static std::shared_ptr<Core> load();
};

}  // namespace zorv
