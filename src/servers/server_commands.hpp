#pragma once

// The server list's commands over the current game root: the list, its three changes (refused
// while a game runs, which rewrites the same file) and the status ping.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "servers/ping.hpp"
#include "servers/store.hpp"

namespace zorv {
struct Core;
}

namespace zorv::servers {

[[nodiscard]] std::vector<ServerEntry> list_servers(Core& core);
[[nodiscard]] Result<std::vector<ServerEntry>> add_server(Core& core, std::string_view name, std::string_view address);
[[nodiscard]] Result<std::vector<ServerEntry>> remove_server(Core& core, std::string_view address);
[[nodiscard]] Result<std::vector<ServerEntry>> reorder_servers(Core& core, const std::vector<std::string>& addresses);

// Pings on a job thread of its own, never on the command pool, so silent servers hold up no
// other command; `done` gets the status there (offline when the launcher exits meanwhile).
// "unknown" when no job can be started.
[[nodiscard]] Status start_server_ping(Core& core, std::string address, std::function<void(ServerStatus)> done,
                                      PingSeams seams = {});

}  // namespace zorv::servers
