#pragma once

// The launcher's self-update: the found update's installer is downloaded and verified, put in
// place of the running program file in one rename, and a small script starts it once this
// process has gone.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/account_state.hpp"
#include "support/update.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::support {

// Waits while the old process lives (at most 600 × 0.1 s), then becomes the new launcher.
inline constexpr std::string_view restart_script =
    R"(i=0; while kill -0 "$1" 2>/dev/null && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i+1)); done; exec "$2" "$3")";

inline constexpr std::chrono::milliseconds progress_interval{60};

// What the job needs besides the found update. Production fills it from the process; tests hand
// a process of their own to wait for and a recorder for the exit request.
struct SelfUpdateSeams {
    pid_t wait_pid = 0;  // the process the restart waits for; this one when 0
    // Asks the application to exit; false when the request cannot be delivered (the process then
    // ends at once). The host's request when empty.
    std::function<bool(int code)> request_exit;
    std::chrono::milliseconds exit_pause{300};
};

// "start_update": "busy" while another job runs, "update.none" without a usable found update;
// otherwise the job runs on its own thread and reports through "update-event".
[[nodiscard]] Status start_update(const std::shared_ptr<Host>& host, Core& core, SelfUpdateSeams seams = {});
// "cancel_update": stops the running self-update between download chunks or before the
// replacement; nothing when none runs.
void cancel_update(Core& core);

// A beta update fits when the launcher channel is still "beta" and it was found for this account.
[[nodiscard]] bool found_update_usable(const UpdateInfo& found, std::string_view launcher_channel,
                                       const std::optional<accounts::Account>& account);

[[nodiscard]] bool installer_object_differs(const std::optional<InstallerObject>& a,
                                            const std::optional<InstallerObject>& b);

// The installer's cache folder below the data root and its file name there.
[[nodiscard]] std::filesystem::path installer_cache_folder(const std::filesystem::path& data_root,
                                                           const UpdateInfo& update);
[[nodiscard]] std::string installer_file_name(std::string_view sha256);

// Throttles the download's reports to one per interval; the last one (done == total) always goes.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressThrottle(std::chrono::milliseconds interval = progress_interval)
        : interval_(interval), last_(Clock::now() - std::chrono::seconds(1)) {}
    // The "progress" payload to send now, or none.
    [[nodiscard]] std::optional<nlohmann::ordered_json> report(std::uint64_t done, std::uint64_t total,
                                                               Clock::time_point now = Clock::now());

private:
    std::chrono::milliseconds interval_;
    Clock::time_point last_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> reported_;
};

// Copies the installer beside the program file, flushes it and renames it over the program file,
// so the path always names a whole program: the old one or the new one.
[[nodiscard]] std::expected<void, std::error_code> replace_appimage(const std::filesystem::path& appimage,
                                                                    const std::filesystem::path& installer,
                                                                    pid_t pid = 0);
// The replacement file: ".<name>.update-<pid>" beside the program file.
[[nodiscard]] std::filesystem::path replacement_path(const std::filesystem::path& appimage, pid_t pid);

// Removes the replacement files beside the program file whose process no longer runs: what a
// kill during the replacement left. Only files of exactly that name pattern go. Gives the count.
std::size_t remove_abandoned_replacements(const std::filesystem::path& appimage);

// Starts the restart script in a session of its own, with the program's environment cleaned of
// the AppImage's variables; it is not waited for.
[[nodiscard]] std::expected<void, std::error_code> restart_into_update(const std::filesystem::path& appimage,
                                                                       pid_t wait_pid);

}  // namespace zorv::support
