/*
 * Joins the command layer to the store: the list and its changes take the game root from the core
 * and go to the store function that does the work. A change first passes the check that no game
 * runs, whose error returns before servers.dat is touched.
 */
#include "servers/server_commands.hpp"

#include "base/try.hpp"
#include "core/core.hpp"

namespace zorv::servers {

std::vector<ServerEntry> list_servers(Core& core) { return load_server_list(game_root(core)); }

Result<std::vector<ServerEntry>> add_server(Core& core, std::string_view name, std::string_view address) {
    ZORV_TRY_VOID(ensure_game_not_running(core));
    return add_server(game_root(core), name, address);
}

Result<std::vector<ServerEntry>> remove_server(Core& core, std::string_view address) {
    ZORV_TRY_VOID(ensure_game_not_running(core));
    return remove_server(game_root(core), address);
}

Result<std::vector<ServerEntry>> reorder_servers(Core& core, const std::vector<std::string>& addresses) {
    ZORV_TRY_VOID(ensure_game_not_running(core));
    return reorder_servers(game_root(core), addresses);
}

Status start_server_ping(Core& core, std::string address, std::function<void(ServerStatus)> done, PingSeams seams) {
    // The job's lambda owns the address and seams, since it may outlive this call.
    const auto started = core.jobs.start_unflagged(
        [address = std::move(address), done, seams = std::move(seams)](Job& job) {
            done(ping_server(address, &job.cancel_token(), seams));
        });
    if (!started) return fail(started.error());
    return {};
}

}  // namespace zorv::servers
