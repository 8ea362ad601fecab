/*
 * Turns a channel name into the access its requests need. Stable succeeds with an empty pointer,
 * so callers must tell "no beta access needed" from an error, and the refusals made here carry
 * their own texts.
 */
#include "game/beta/beta.hpp"

namespace zorv::game {

GameTaskResult<std::shared_ptr<BetaAccess>> game_channel_access(std::string_view channel,
                                                                const std::optional<accounts::Account>& account,
                                                                const config::Endpoints& endpoints) {
    if (channel == "stable") return std::shared_ptr<BetaAccess>();
    if (channel != "beta") return task_fail(GameTaskError::beta_unavailable("Unknown game channel"));
    if (!account) return task_fail(GameTaskError::beta_denied("Sign in with an authorized Minecraft account"));
    return beta_service_endpoints(*account, endpoints);
}

}  // namespace zorv::game
