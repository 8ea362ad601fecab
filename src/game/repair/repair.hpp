#pragma once

// The page's check and repair of the game folder: the check job and the repair job on their own
// threads, their "repair-event" records and taskbar progress, and the game-file report.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/microsoft/chain.hpp"
#include "base/error.hpp"
#include "game/beta/beta.hpp"
#include "game/common/errors.hpp"
#include "game/files/download.hpp"
#include "game/repair/results.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::game {

// What a repair stands on besides the network and the disk; production leaves everything empty.
struct RepairSeams {
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;  // fs::free_space
    download::DownloadSeams download;
};

// "start_check": "repair.failure.busy" while another task runs (a game session does not count);
// otherwise clears the stored results and starts the check thread.
[[nodiscard]] Status start_check(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host);

// "start_repair": "repair.noPlan" without a stored report, then "repair.failure.gameRunning" while
// a game session runs, then "repair.failure.busy"; otherwise starts the repair thread on the plan.
[[nodiscard]] Status start_repair(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host,
                                  RepairSeams seams = {});

// "cancel_repair": sets the running check's or repair's cancel flag, if there is one.
void cancel_repair(Core& core);

// "repair_diagnostics": the game-file report of the stored results.
[[nodiscard]] std::vector<std::string> repair_diagnostics(Core& core);

// The configured game channel's access for a check or repair: none on the stable channel. On the
// beta channel the current Microsoft sign-in is made fresh first, through these services.
[[nodiscard]] GameTaskResult<std::shared_ptr<BetaAccess>> channel_access_for_check(
    Core& core, Host& host, const accounts::microsoft::Services& sign_in = accounts::microsoft::default_services());

// Sends a "repair-event" record; a failed send is nobody's business.
void emit_repair_event(Host& host, const nlohmann::ordered_json& event);

}  // namespace zorv::game

namespace zorv::game::repair {

// The fresh report names problems the plan did not: a new missing or changed file, a new
// uncheckable one, more bytes to download, or the full package where the plan had none.
[[nodiscard]] bool files_changed(const CheckReport& plan, const CheckReport& fresh);

enum class JavaState { NotRunning, Running, Unknown };

// Whether a process runs a program from <root>/java (through any link to it); Unknown when the
// process list cannot be read.
[[nodiscard]] JavaState java_running_in(const std::filesystem::path& game_root);

// The report a player can paste into a problem report; every line is masked (the game root, the
// home folder, drive paths, the user's name, tokens).
[[nodiscard]] std::vector<std::string> game_file_report(const std::filesystem::path& game_root,
                                                        const std::optional<CheckReport>& report,
                                                        const std::optional<CheckFailure>& failure,
                                                        const std::optional<RepairResult>& result);

}  // namespace zorv::game::repair
