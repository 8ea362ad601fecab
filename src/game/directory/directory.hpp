#pragma once

// Moving the game root to another folder: the plan the page shows first, and the change job that
// moves, copies or only switches the configured root, reporting through "directory-event".

#include <array>
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv {
struct Core;
class Host;
class Job;
}  // namespace zorv

namespace zorv::game::directory {

// Why a folder can't become the game root, in the order the rules are tried.
enum class DirectoryProblem {
    not_absolute,  // the target, trimmed, is no absolute path (it would land beside the working
                   // folder) or holds a NUL, which no system path can
    same_as_current,
    overlaps_current,
    overlaps_launcher,
    not_a_directory,
    not_empty,
};

[[nodiscard]] std::string_view problem_wire_name(DirectoryProblem problem);   // "sameAsCurrent"
[[nodiscard]] std::string_view problem_detail_name(DirectoryProblem problem);  // "SameAsCurrent"

enum class DirectoryMode { move, use_existing, redownload };

// The mode's wire names, which "apply_directory" accepts.
inline constexpr std::array<std::string_view, 3> directory_mode_names = {"move", "useExisting", "redownload"};
[[nodiscard]] std::optional<DirectoryMode> parse_directory_mode(std::string_view name);

enum class DirectoryStage { preparing, moving, scanning, copying, switching, rolling_back, removing_old };
[[nodiscard]] std::string_view stage_name(DirectoryStage stage);

// How a change ends when it fails.
struct DirectoryError {
    enum class Kind {
        cancelled,
        not_enough_space,
        not_writable,
        not_a_game_root,
        target_not_empty,
        copy_mismatch,
        busy,
        overlap,
        failed,
    };
    Kind kind;
    std::optional<std::string> detail;

    [[nodiscard]] std::string_view code() const;  // "directory.cancelled" …
    bool operator==(const DirectoryError&) const = default;
};

template <typename T>
using DirectoryResult = std::expected<T, DirectoryError>;
using DirectoryStatus = std::expected<void, DirectoryError>;

[[nodiscard]] DirectoryError directory_failed(std::string detail);
// "<path>: <system error>", for failures of one file or folder.
[[nodiscard]] DirectoryError directory_failed_at(const std::filesystem::path& path, const std::error_code& error);

// Whole components: /a/bc is not inside /a/b. A path lies within itself.
[[nodiscard]] bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);
// The form two game folders are compared in: links resolved, letter case folded.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> comparable_folder(const std::filesystem::path& folder);

// The page's target as the path the change will use: trimmed of white space and normalised; none
// when it is not absolute or holds a NUL.
[[nodiscard]] std::optional<std::filesystem::path> target_path(std::string_view target);

// The data root, then the folder of the running program when the system tells it.
[[nodiscard]] std::vector<std::filesystem::path> launcher_folders();

// The first rule the target breaks, none when it may become the game root. Folders are compared in
// their canonical, lower-cased form, whole components at a time.
[[nodiscard]] std::expected<std::optional<DirectoryProblem>, std::error_code> plan_directory_problem(
    const std::filesystem::path& current, std::string_view target, std::span<const std::filesystem::path> launcher);

struct DirectoryPlan {
    std::string current;
    std::string target;  // as the page passed it
    std::optional<DirectoryProblem> problem;
    bool target_has_game = false;
    bool target_empty = false;
    bool source_empty = false;

    [[nodiscard]] nlohmann::ordered_json to_json() const;
};

// The commands. "plan_directory" and "apply_directory" never read a target relative to the
// working folder; "pick_directory" waits for the folder dialog, whose window title is `title`.
[[nodiscard]] Result<DirectoryPlan> plan_directory(Core& core, const std::optional<std::string>& target);
[[nodiscard]] Result<std::optional<std::string>> pick_directory(Host& host, const std::string& title);
// Refuses, or starts the change job on its own thread and returns at once.
[[nodiscard]] Status apply_directory(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host,
                                     DirectoryMode mode, std::string_view target);
void cancel_directory(Core& core);
[[nodiscard]] Status open_game_dir(Core& core, Host& host);

// At start: removes the staging folders that copies cut short by a crash left behind (only those
// carrying the launcher's marker, and none whose target a running change holds). Gives how many
// went.
std::size_t clear_unfinished_copies();

// The change job itself, on the caller's thread; ends with one "failed" or "finished" event and
// the directory flag cleared.
void run_directory_change(Job& job, const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host,
                          DirectoryMode mode, const std::filesystem::path& current,
                          const std::filesystem::path& target);

}  // namespace zorv::game::directory
