#pragma once

#include <filesystem>
#include <memory>

#include "base/error.hpp"
#include "base/locked.hpp"
#include "config/config.hpp"
#include "core/account_state.hpp"
#include "core/busy_flags.hpp"
#include "core/cape_state.hpp"
#include "core/config_writes.hpp"
#include "core/job_runner.hpp"
#include "core/launch_state.hpp"
#include "core/linking_state.hpp"
#include "core/music_state.hpp"
#include "core/online_port.hpp"
#include "core/repair_state.hpp"
#include "core/sign_in_state.hpp"
#include "core/update_state.hpp"

namespace zorv {

// The one application state, built once at start-up and shared (std::shared_ptr) by the event
// loop, command bodies and job threads until the process ends.
//
// Every member has its own lock; code that needs two takes them in this order and never back:
// busy, then launch, then config or accounts, then repair or update. The song download's lock is
// taken alone.
struct Core {
    Locked<config::Config> config;
    Locked<accounts::AccountStore> accounts;
    Locked<launch::LaunchState> launch;
    Locked<game::RepairState> repair;
    Locked<update::UpdateState> update;
    Locked<capes::LastCapeView> cape_view;
    capes::OnlineSessionCache online_sessions;
    Locked<online::SessionAccess> online_access;
    Locked<linking::SiteLoginCancel> site_login_cancel;
    Locked<linking::PendingLink> pending_link;
    Locked<accounts::SignInCancel> sign_in_cancel;
    Locked<music::DownloadState> music_download;
    BusyFlags busy;
    ConfigWrites config_writes{config};
    // Last, so its jobs end before anything they use goes.
    JobRunner jobs{busy};

    Core(config::Config config, accounts::AccountStore accounts);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
};

// The effective game root; takes the configuration lock for its whole run.
[[nodiscard]] std::filesystem::path game_root(Core& core);

// "launch.alreadyRunning" while a launch is starting or a game session runs. A test, not a
// reservation: every command that changes files of the game folder calls it first.
[[nodiscard]] Status ensure_game_not_running(Core& core);

}  // namespace zorv
