#pragma once

// Starting the game: "start_launch" (the game files brought up to date, the sign-in made fresh,
// the Java command built and the game started and handed to its session), "prepare_game" (the
// game files fetched ahead of the first launch, from the first-run guide) and "cancel_launch".
// Each command decides at once; the work runs as a job and reports through "launch-event".

#include <memory>
#include <optional>
#include <string>

#include "accounts/microsoft/chain.hpp"
#include "base/error.hpp"
#include "game/install/sync.hpp"
#include "servers/servers.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::launch {

// What a launch stands on besides the network and the file system; production leaves it empty.
struct LaunchSeams {
    game::sync::SyncSeams sync;
    servers::ResolveSeams resolve;
    // The sign-in services the renewal before the game talks to; none: the built-in ones.
    std::shared_ptr<const accounts::microsoft::Services> sign_in;
};

// Checks the server text ("server.badAddress") and that there is a current account
// ("launch.noAccount") before the busy flags ("launch.loginInProgress", "launch.alreadyRunning",
// "launch.directoryChanging", "launch.repairInProgress", "launch.updating"); then begins a new
// launch session (log emptied, launch.log truncated) and starts the launch job.
[[nodiscard]] Status start_launch(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host,
                                  std::optional<std::string> server, std::optional<std::string> language,
                                  LaunchSeams seams = {});

// True when a preparation started, false on the beta channel (nothing to do); "busy" while a
// launch, game, check, repair, folder change or update runs. A sign-in may run meanwhile.
[[nodiscard]] Result<bool> prepare_game(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host,
                                        LaunchSeams seams = {});

// Stops a launch or preparation at its next look at its cancel flag; a running game is not
// affected, and with nothing running nothing happens.
void cancel_launch(Core& core);

}  // namespace zorv::launch
